#include "TncCsvWriter.h"
#include "xlsx/XlsxSheet.h"
#include "vcl/DateTime.h"
#include "vcl/Exceptions.h"
#include <QPointer>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace TncCsvWriter {

namespace {

using namespace TncExcelExportFiles;

constexpr std::size_t kProgressStep = 4096;
constexpr std::size_t kBufferBytes = std::size_t(1) << 16;

using xlsx::TCellKind;

// Collects lines and hands them to the descriptor in large pieces, checking every write.
class TOutput {
public:
    TOutput(int fd, const TTarget& target) : FFd(fd), FTarget(target) { FBuffer.reserve(kBufferBytes + 4096); }

    // A text a spreadsheet would take for a formula (or a sign) gets a leading quote, so that
    // opening the file never runs it.
    void Text(std::string_view text)
    {
        const bool inert = text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos;
        if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
            if (!inert)
                FBuffer += '\'';
            FBuffer.append(text);
            return;
        }
        FBuffer += '"';
        if (!inert)
            FBuffer += '\'';
        for (const char c : text) {
            if (c == '"')
                FBuffer += '"';
            FBuffer += c;
        }
        FBuffer += '"';
    }

    void Integer(std::int64_t value)
    {
        char digits[24];
        FBuffer.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    }

    // Fixed notation, never an exponent, exactly the stored double. The export refuses values
    // that are not finite before anything is written.
    void Amount(double value) { xlsx::AppendShortestNumber(FBuffer, value, true); }

    void Identification(double value)
    {
        char digits[400]; // the longest fixed double has 309 integer digits
        FBuffer.append(digits, std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, 0).ptr);
    }

    void Date(TDateTime value)
    {
        int year, month, day, hour, minute, second, millisecond;
        DecodeDate(value, year, month, day);
        if (year == 0) // not finite or outside years 1 to 9999
            return;
        DecodeTime(value, hour, minute, second, millisecond);
        char text[32];
        int length = std::snprintf(text, sizeof text, "%02d/%02d/%04d", day, month, year);
        if (hour || minute || second)
            length += std::snprintf(text + length, sizeof text - length, " %02d:%02d:%02d", hour, minute, second);
        FBuffer.append(text, std::size_t(length));
    }

    void Separator() { FBuffer += ','; }

    void EndLine()
    {
        FBuffer += "\r\n";
        if (FBuffer.size() >= kBufferBytes)
            Flush();
    }

    void Flush()
    {
        std::size_t at = 0;
        while (at < FBuffer.size()) {
            const ssize_t n = ::write(FFd, FBuffer.data() + at, FBuffer.size() - at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                throw Exception(DiskFailure(FTarget, WriteErrorCause(error, FTarget.Folder, FWritten)));
            }
            at += std::size_t(n);
            FWritten += std::uint64_t(n);
        }
        FBuffer.clear();
    }

private:
    int FFd;
    const TTarget& FTarget;
    std::string FBuffer;
    std::uint64_t FWritten = 0;
};

void WriteCell(TOutput& out, const TField* field, TCellKind kind, std::size_t row, std::string& scratch)
{
    if (field->IsNullAt(row))
        return;
    switch (kind) {
    case TCellKind::Integer: out.Integer(field->IntAt(row)); break;
    case TCellKind::Boolean: out.Integer(field->IntAt(row) != 0 ? 1 : 0); break;
    case TCellKind::Identification: out.Identification(field->FloatAt(row)); break;
    case TCellKind::Amount: out.Amount(field->FloatAt(row)); break;
    case TCellKind::Date: out.Date(field->FloatAt(row)); break;
    case TCellKind::Text: out.Text(field->Utf8At(row, scratch)); break;
    }
}

} // namespace

QString Write(TDataSet* dataSet, const std::vector<const TField*>& fields, const TTarget& target, const TProgressEvent& onProgress)
{
    const QPointer<TDataSet> watched(dataSet);
    // Raw column reads stay valid while the dataset keeps this packet and its rows.
    const TDataPacketPtr packet = dataSet->Packet();
    const std::size_t total = std::size_t(dataSet->RecordCount());
    auto checkUnchanged = [&] {
        if (!watched || !watched->Active() || watched->Packet() != packet || std::size_t(watched->RecordCount()) != total)
            throw Exception(QStringLiteral("El conjunto de datos '%1' cambió durante la exportación; no se generó el archivo")
                                .arg(watched ? watched->objectName() : QString()));
    };
    std::vector<TCellKind> kinds;
    for (const TField* field : fields)
        kinds.push_back(xlsx::CellKindOf(field));

    TTempFile temp(target);
    TOutput out(temp.Descriptor(), target);

    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (c > 0)
            out.Separator();
        const QByteArray label = fields[c]->DisplayLabel().toUtf8();
        out.Text(std::string_view(label.constData(), std::size_t(label.size())));
    }
    out.EndLine();

    std::string scratch;
    for (std::size_t row = 0; row < total; ++row) {
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (c > 0)
                out.Separator();
            WriteCell(out, fields[c], kinds[c], row, scratch);
        }
        out.EndLine();
        if ((row + 1) % kProgressStep == 0 && onProgress) {
            onProgress(row + 1, total);
            checkUnchanged();
        }
    }
    out.Flush();
    // The last report comes before the file has its name, so a Stop there leaves nothing.
    if (onProgress)
        onProgress(total, total);
    // Commit flushes the file to disk first: a write-back failure is reported there.
    return temp.Commit();
}

} // namespace TncCsvWriter
