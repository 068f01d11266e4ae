// The values of fields as people write them.
#pragma once

#include <string>
#include <vector>

#include "framework/schema.h"
#include "linecard/input.h"

namespace linecard {

using framework::FieldSchema;
using framework::Kind;
using framework::Record;
using framework::RecordPtr;
using framework::TableSchema;
using framework::TypeSchema;

// A value as it lies in a field.
using Bytes = std::vector<uint8_t>;

bool is_handle(const TypeSchema& type);
bool is_number(const TypeSchema& type);  // integers, flags and handles

Bytes bytes_of(const TypeSchema& type, uint64_t number);

// Reads a value of any type but a record.
Bytes parse_value(const TypeSchema& type, const Node& node);

std::string value_text(const TypeSchema& type, const void* value);

// "iproute vrf=0 address=10.0.0.0 mask=255.0.0.0", and the same followed by the other fields that are set or cleared.
std::string key_text(const Record& record);
std::string record_text(const Record& record);

}  // namespace linecard
