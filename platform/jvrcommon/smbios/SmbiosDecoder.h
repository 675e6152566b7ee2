// Turns a raw SMBIOS structure table into the SMBIOS document of the
// hardware-access layer.
//
// The document is a `structure` element named "smbios" whose children are the
// table's structures in table order. Each is a `structure` element with the
// attributes name (such as "sysInfo" or "memDevice"), caption, type (decimal)
// and handle; memory devices (type 17) also carry arrayHandle. Their fields
// are `property` children with name, caption, value (display text) and, for
// numbers and coded fields, raw:
// - raw is the number in the form the memory tools read: one decimal digit
//   below 10, else upper-case hexadecimal digits followed by "H" ("3",
//   "4000H"). Sizes that carry a granularity bit in the table (cache sizes,
//   ROM size, array capacity) give their size in kilobytes; a memory device's
//   size gives the table's word as it stands (bit 15 set: kilobytes, else
//   megabytes).
// - Handles, in the handle and arrayHandle attributes and in properties that
//   refer to other structures, are written "0x%04X" everywhere (value and
//   raw), so that they compare as text.
// - Mapped addresses (StartAddr, EndAddr) are kilobyte numbers in the raw
//   form, in value and raw alike.
// - The maker's memory-mode record (type 208, "memoryMode") is ours to lay
//   out: after the header, one byte of mode bits, of which bit 0 says that
//   the memory runs in dual-channel mode. It gives the property
//   "ddrDualChannelMemory" with the value "1" or "0"; a record of four
//   bytes (header only) gives no property.
// Structures of types this decoder does not know keep their bytes in a
// "SmbiosStructureData" property and their strings as "string1", "string2"...
#pragma once

#include "xml/XmlObject.h"
#include "platform/jvrcommon/jvrcommon_api.h"

#include <cstdint>
#include <vector>

JVRCOMMON_API XmlObject DecodeSmbiosTable(const std::vector<uint8_t>& table);
