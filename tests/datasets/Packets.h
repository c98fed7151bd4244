/*
 * Turns lists of optional values into packet columns, and columns into a shared packet, so that a
 * test can write a server's answer in one expression. The column builders append the values in
 * order and store an empty optional as a null. Nothing here compares column lengths, so the caller
 * gives every column one entry per row.
 */
#pragma once
// Small builders of data packets, as the application server would deliver them.
#include "vcl/DataPacket.h"
#include <optional>
#include <string>
#include <vector>

inline TColumnData IntColumn(const char* name, TFieldType type, std::vector<std::optional<int64_t>> values)
{
    TColumnData c;
    c.Name = QString::fromUtf8(name);
    c.DataType = type;
    for (const auto& v : values)
        v ? c.AppendInt(*v) : c.AppendNull();
    return c;
}

inline TColumnData FloatColumn(const char* name, TFieldType type, std::vector<std::optional<double>> values)
{
    TColumnData c;
    c.Name = QString::fromUtf8(name);
    c.DataType = type;
    for (const auto& v : values)
        v ? c.AppendFloat(*v) : c.AppendNull();
    return c;
}

inline TColumnData TextColumn(const char* name, int size, std::vector<std::optional<std::string>> values)
{
    TColumnData c;
    c.Name = QString::fromUtf8(name);
    c.DataType = TFieldType::ftString;
    c.Size = size;
    for (const auto& v : values)
        v ? c.AppendString(*v) : c.AppendNull();
    return c;
}

inline TDataPacketPtr MakePacket(std::vector<TColumnData> columns)
{
    auto p = std::make_shared<TDataPacket>();
    p->Columns = std::move(columns);
    return p;
}
