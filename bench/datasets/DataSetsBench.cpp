// Appends 1.1 million 21-column rows to a local dataset, and opens a 1.1-million-row 20-column
// packet, printing times and the peak resident memory of each.
//   datasets_bench append | open     (one phase per process, so each peak is its own)
#include "vcl/DBClient.h"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The printed labels spell out 1.1M themselves, so they have to be changed along with this number.
constexpr int kRows = 1'100'000;

// Takes the number from the line that begins with key: "VmRSS:   2048 kB" gives 2048, since stol
// skips the blanks and stops at the unit. The key needs its colon, or the number would not come
// next. Gives -1 when no line matches.
long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// VmHWM is the highest resident size since the process started, so it never falls from one report
// to the next and includes any setup done before the timed phase.
void Report(const char* what, double seconds)
{
    std::printf("%-44s %8.3f s   RSS %7.1f MB   peak RSS %7.1f MB\n", what, seconds, StatusKb("VmRSS:") / 1024.0,
                StatusKb("VmHWM:") / 1024.0);
}

std::size_t PacketBytes(const TDataPacket& packet)
{
    std::size_t bytes = 0;
    for (const TColumnData& c : packet.Columns)
        bytes += c.ValueBytes();
    return bytes;
}

// Texts the rows cycle through, made once so the loop measures the dataset and not the strings.
std::vector<QString> Names()
{
    // Eight first names by eight last names make 64 texts, so row 64 repeats row 0.
    std::vector<QString> names;
    const char* first[] = {"María", "José", "Ana", "Luis", "Núria", "Íñigo", "Carmen", "Pedro"};
    const char* last[] = {"García López", "Fernández", "Martínez Ruiz", "Sánchez", "Pérez Gómez", "Muñoz", "Álvarez", "Romero"};
    for (const char* f : first)
        for (const char* l : last)
            names.push_back(QString::fromUtf8(f) + u' ' + QString::fromUtf8(l));
    return names;
}

int Append()
{
    const std::vector<QString> names = Names();
    const QString levels[] = {u"Técnico superior"_qs, u"Oficial de primera"_qs, u"Peón"_qs, u"Administrativo"_qs};
    TClientDataSet ds(nullptr, QStringLiteral("cdsExport"));
    ds.AddField({"COD_EMPR", TFieldType::ftSmallint, 0, u"Empresa"_qs, ffRequired});
    ds.AddField({"COD_EMPL", TFieldType::ftInteger, 0, {}, ffRequired});
    ds.AddField({"NUM_NOMI", TFieldType::ftInteger});
    ds.AddField({"COD_CENT", TFieldType::ftSmallint});
    ds.AddField({"COD_CATE", TFieldType::ftSmallint});
    ds.AddField({"ID_MOVI", TFieldType::ftLargeint});
    ds.AddField({"ID_PERI", TFieldType::ftLargeint});
    ds.AddField({"ID_CONT", TFieldType::ftLargeint});
    ds.AddField({"NOM_EMPL", TFieldType::ftString, 40});
    ds.AddField({"NIF", TFieldType::ftString, 9, {}, ffFixedChar});
    ds.AddField({"NIVEL", TFieldType::ftString, 8});
    ds.AddField({"CTA_CONT", TFieldType::ftString, 12});
    ds.AddField({"OBSERV", TFieldType::ftString, 20});
    ds.AddField({"FEC_ALTA", TFieldType::ftDateTime});
    ds.AddField({"FEC_NOMI", TFieldType::ftDateTime});
    for (const char* name : {"IMP_BRUT", "IMP_IRPF", "IMP_SSOC", "IMP_NETO", "BASE_COT", "PCT_IRPF"})
        ds.AddField({QString::fromLatin1(name), TFieldType::ftFloat});
    ds.CreateDataSet();
    // Fetched once so the loop does not look fields up on every row. The positions follow the
    // AddField calls above: 15 single fields, then six floats at 15 to 20. A field added or moved
    // there shifts the indexes used below.
    TField* f[21];
    for (int i = 0; i < 21; ++i)
        f[i] = ds.Fields()[i];
    const QString nif = u"12345678Z"_qs, account = u"640000000001"_qs;

    const auto start = std::chrono::steady_clock::now();
    // Held off for the whole loop so that attached controls are not notified on every row;
    // EnableControls after the loop must balance it.
    ds.DisableControls();
    for (int r = 0; r < kRows; ++r) {
        ds.Append();
        f[0]->SetAsInteger(1 + r % 7);
        f[1]->SetAsInteger(r);
        f[2]->SetAsInteger(r % 12);
        f[3]->SetAsInteger(r % 40);
        f[4]->SetAsInteger(r % 15);
        // Widened before multiplying: the product still fits an int at 1.1 million rows, but would
        // overflow past about 2.1 million.
        f[5]->SetAsLargeInt(int64_t(r) * 1000);
        f[6]->SetAsLargeInt(202400 + r % 12);
        f[7]->SetAsLargeInt(r + 17);
        f[8]->SetAsString(names[r % names.size()]);
        f[9]->SetAsString(nif);
        f[10]->SetAsString(levels[r % 4]); // most are cut to 8 characters
        f[11]->SetAsString(account);
        // OBSERV gets a value in one row of ten and is left unassigned in the other nine.
        if (r % 10 == 0)
            f[12]->SetAsString(u"revisar"_qs);
        f[13]->SetAsDateTime(36526.0 + r % 9000);
        f[14]->SetAsDateTime(45292.0 + r % 365);
        // Row 0 stores 15 to 20 in the six fields; row 99,999 stores 1014.99 in the first of them,
        // after which the amounts start over.
        for (int k = 15; k < 21; ++k)
            f[k]->SetAsFloat((r % 100000) * 0.01 + k);
        ds.Post();
    }
    ds.EnableControls();
    Report("append 1.1M rows x 21 columns", Seconds(start));
    // The comma operator moves to the first row before NIVEL is read, because the loop leaves the
    // dataset on the last row it posted.
    std::printf("  rows %d, values held %.1f MB, NIVEL of row 0: %s\n", ds.RecordCount(),
                PacketBytes(*ds.Packet()) / 1048576.0, qPrintable((ds.First(), f[10]->AsString())));

    // The nearest name, "Pedro Romero", agrees for the ten characters of "pedro rome" and then has
    // an r where the search has an o, so found should print as 0.
    const auto locate = std::chrono::steady_clock::now();
    // A name no row has, so the search reads every row.
    const bool found = ds.Locate(u"NOM_EMPL"_qs, u"pedro romeo"_qs, loCaseInsensitive | loPartialKey);
    Report("locate by text prefix, no match, 1.1M rows", Seconds(locate));
    std::printf("  found %d at row %d\n", found, ds.RecNo());
    return 0;
}

int Open()
{
    const std::vector<QString> names = Names();
    // Converted before the clock starts, so the build time covers appending and not the change
    // from UTF-16 to UTF-8.
    std::vector<std::string> utf8;
    for (const QString& n : names)
        utf8.push_back(n.toStdString());

    // The packet as the application server hands it over.
    const auto build = std::chrono::steady_clock::now();
    // Shared because the same packet is opened twice below, first with two fields and then with
    // all of them.
    auto packet = std::make_shared<TDataPacket>();
    struct Shape {
        const char* Name;
        TFieldType Type;
        int Size;
    };
    // The order here fixes the column numbers used in the fill loop: 0 to 6 are integers, 7 to 11
    // texts, 12 and 13 dates, and 14 to 19 floats. Size is 0 for the types that have no length.
    const Shape shapes[20] = {
        {"cod_empr", TFieldType::ftLargeint, 0}, {"cod_empl", TFieldType::ftLargeint, 0}, {"num_nomi", TFieldType::ftInteger, 0},
        {"cod_cent", TFieldType::ftInteger, 0}, {"cod_cate", TFieldType::ftInteger, 0}, {"id_movi", TFieldType::ftLargeint, 0},
        {"id_peri", TFieldType::ftLargeint, 0}, {"nom_empl", TFieldType::ftString, 40}, {"nif", TFieldType::ftString, 9},
        {"nivel", TFieldType::ftString, 12}, {"cta_cont", TFieldType::ftString, 12}, {"observ", TFieldType::ftString, 20},
        {"fec_alta", TFieldType::ftDateTime, 0}, {"fec_nomi", TFieldType::ftDateTime, 0}, {"imp_brut", TFieldType::ftFloat, 0},
        {"imp_irpf", TFieldType::ftFloat, 0}, {"imp_ssoc", TFieldType::ftFloat, 0}, {"imp_neto", TFieldType::ftFloat, 0},
        {"base_cot", TFieldType::ftFloat, 0}, {"pct_irpf", TFieldType::ftFloat, 0}};
    for (const Shape& s : shapes) {
        TColumnData c;
        c.Name = QString::fromLatin1(s.Name);
        c.DataType = s.Type;
        c.Size = s.Size;
        // Room for every row is requested at once, so that repeated growth does not weigh on the
        // build time and the peak memory.
        c.Reserve(kRows);
        packet->Columns.push_back(std::move(c));
    }
    // Each column must receive exactly one append per row, a null included; a skipped one would
    // shift all its later values up a row.
    for (int r = 0; r < kRows; ++r) {
        auto& c = packet->Columns;
        // Row 10 stores 10, 20 and so on up to 70 across the seven integer columns.
        for (int k = 0; k < 7; ++k)
            c[k].AppendInt(int64_t(r) * (k + 1));
        c[7].AppendString(utf8[r % utf8.size()]);
        c[8].AppendString("12345678Z");
        c[9].AppendString(r % 2 ? "Técnico supe" : "Peón");
        c[10].AppendString("640000000001");
        if (r % 10)
            c[11].AppendNull();
        else
            c[11].AppendString("revisar");
        c[12].AppendFloat(36526.0 + r % 9000);
        c[13].AppendFloat(45292.0 + r % 365);
        for (int k = 14; k < 20; ++k)
            c[k].AppendFloat(r * 0.01 + k);
    }
    Report("build the 1.1M x 20 packet (server side)", Seconds(build));
    std::printf("  values held %.1f MB\n", PacketBytes(*packet) / 1048576.0);

    TClientDataSet ds(nullptr, QStringLiteral("cdsReport"));
    // Both fields differ from their columns on purpose of the test: upper-case names, a Smallint
    // over a Largeint, and 8 characters against 12.
    ds.AddField({"COD_EMPR", TFieldType::ftSmallint, 0, u"Empresa"_qs});
    ds.AddField({"NIVEL", TFieldType::ftString, 8});
    const auto open = std::chrono::steady_clock::now();
    ds.SetData(packet); // only the persistent fields bind; the other columns stay unread
    Report("open with 2 persistent fields", Seconds(open));
    ds.Close();
    // Without this the two fields added above would remain, and the second open would bind only
    // those instead of making one for each of the 20 columns.
    ds.ClearFields();
    const auto openAll = std::chrono::steady_clock::now();
    ds.SetData(packet);
    Report("open with fields from the 20 columns", Seconds(openAll));

    // A writer's pass over every cell through the raw accessors.
    const auto scan = std::chrono::steady_clock::now();
    // One buffer serves all the Utf8At calls, so a text is measured before the next call can reuse
    // it.
    std::string scratch;
    std::size_t bytes = 0;
    double sum = 0;
    const int fieldCount = ds.FieldCount();
    // Rows are addressed by index, so the dataset's current row does not move during the scan.
    for (std::size_t r = 0; r < std::size_t(kRows); ++r) {
        for (int k = 0; k < fieldCount; ++k) {
            TField* field = ds.Fields()[k];
            if (field->IsNullAt(r))
                continue;
            // Dates are read as floats and every type not listed as an integer, so a new column
            // type needs its own case unless IntAt suits it. Both totals are printed afterwards,
            // which keeps the optimiser from dropping the reads.
            switch (field->DataType()) {
            case TFieldType::ftString: bytes += field->Utf8At(r, scratch).size(); break;
            case TFieldType::ftFloat:
            case TFieldType::ftDateTime: sum += field->FloatAt(r); break;
            default: sum += double(field->IntAt(r)); break;
            }
        }
    }
    Report("read every cell through the raw accessors", Seconds(scan));
    std::printf("  text bytes %zu, checksum %.0f\n", bytes, sum);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // With no argument the mode is an empty text, which matches neither phase and ends in the
    // usage message with code 2.
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "append") == 0)
        return Append();
    if (std::strcmp(mode, "open") == 0)
        return Open();
    std::fprintf(stderr, "usage: datasets_bench append|open\n");
    return 2;
}
