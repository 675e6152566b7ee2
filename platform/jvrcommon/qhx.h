// The hardware-access calls of the common library. Hardware data comes from
// the machine that MachineProfile.h chooses; the CPU calls act on the real
// processors.
#pragma once

#include "platform/jvrcommon/jvrcommon_api.h"

#include <sys/sysinfo.h>

#include <cstdint>
#include <string>

class XmlObject;

// The CPUs (0 to 31) available to the process, as they were when the library
// was loaded, so that a thread pinned since then can be released with
// qhxSetTaskAffinity(qhxGetCpuAvailMask()).
JVRCOMMON_API unsigned qhxGetCpuAvailMask();
// The number of the CPU the calling thread runs on; -1 when unknown.
JVRCOMMON_API int qhxGetCurrentCPU();
// Restricts the calling thread to the CPUs of the mask; false when the system
// refuses (an empty mask, or none of its CPUs available).
JVRCOMMON_API bool qhxSetTaskAffinity(unsigned mask);

// The SMBIOS tables of the machine as XML text (see SmbiosDecoder.h); an
// empty "smbios" structure when the machine has no table.
JVRCOMMON_API std::string qhxGetSmbiosInfo();

// The system summary as XML text: a `structure` named "systemSummary" holding
// the `structure` "operatingSystem" with the properties osCommercialName (the
// os-release NAME) and osVendorVersion (its VERSION_ID); a property is left
// out when the file does not name it. The file is the profile's
// "root/etc/os-release" when it has one, else this machine's /etc/os-release.
JVRCOMMON_API std::string qhxGetSystemSummary();

// Port I/O of the simulated machine (PortSpace.h, QhxPorts.cpp): each call
// is exactly one bus access, in call order. A port that nothing answers
// reads 0xFF and drops writes; so does every port of the real machine,
// which this layer never reaches. A byte register may be scripted to read a
// sequence of values. Each byte write on a simulated machine is also
// appended to the state file "port-writes.log" ("0x03FB 0x80"). The word
// read takes `port` as its low byte and the next port as its high byte; the
// double-word read takes the four ports from `port` up, lowest byte first.
// Programs that would raise their I/O privilege first need not: the
// simulated ports answer every process.
JVRCOMMON_API unsigned char qhxIoportinb(unsigned short port);
JVRCOMMON_API void qhxIoportoutb(unsigned short port, unsigned char value);
JVRCOMMON_API unsigned short qhxIoportinw(unsigned short port);
JVRCOMMON_API unsigned int qhxIoportinl(unsigned short port);
// Asks for access to the ports first .. first + count - 1 before they are
// used (the privilege a real machine needs for port I/O). The simulated
// machine needs none: it only records the request (PortSpace.h).
JVRCOMMON_API void qhxRequestPortAccess(unsigned short first, unsigned count);

// The hardware-resource document as XML text (QhxHardwareResources.cpp): a
// root element whose `structure` children (name, caption) hold `property`
// children. The profile's "hwresources.xml" as it stands, else an empty
// root "osHWResources"; on the real machine the PCI functions of /sys. A
// pointing device is a `structure` with the properties "class" = "MOUSE"
// and "bus" ("PSAUX" or "SERIAL").
JVRCOMMON_API std::string qhxGetHWResourceInfo();

// CMOS memory by flat index 0 to 255 (QhxCmos.cpp): the profile's
// "cmos.bin", with writes kept in the state directory; 0xFF where nothing
// was given or written. A larger index raises JvrError, as does a write the
// state directory cannot keep.
JVRCOMMON_API unsigned char qhxReadFlatCMOSByte(unsigned short index);
JVRCOMMON_API void qhxWriteFlatCMOSByte(unsigned short index, unsigned char value);

// The ROM environment variables as XML text: the profile's "ev.xml" (a root
// element whose `structure` children hold `property` children with name and
// value); empty text when the machine has none.
JVRCOMMON_API std::string qhxGetEVResourceInfo();
// Hands an HTML survey page to the remote-management board. The stand-in
// keeps it as "vxo-survey.html" in the state directory (MachineState.h).
// 0 when the board took the page, -1 when not.
JVRCOMMON_API int qhxSendSurveyHTMLtoVXO(const char* html);

// The management log: the state file "mgmtlog.xml", started from the
// profile's file of that name, shared by every process through a lock file
// and whole-file replacement. A root element holds `hvlEntry` elements with
// the attributes index (decimal, counting up), class and code, each holding
// field elements named Severity, lastUpdate, initialUpdate, count and Text
// (or Message), each with its name as its `caption` and its value as
// content; times read "MM/DD/YYYY HH:MM". A state file that does not parse
// is moved aside ("mgmtlog.xml.bad-<time>") and the log starts empty.
// GetLog returns the log as XML text. ChangeSeverity sets the Severity of
// the entry with that index (6 reads "Repaired"); 0 when it did, -1 when
// there is no such entry (errno ENOENT) or the log cannot be stored (errno
// the cause). Clear empties the log: 0 when the empty log was stored, -1
// when it could not be (the log stays as it was); Append adds the
// free-text event (class 33, code 2, "Informational") holding the text: 0
// when stored, -1 when not (errno the cause; the log stays as it was).
// The log's file is qhxHvlLogFile.
JVRCOMMON_API std::string qhxHvlGetLog();
JVRCOMMON_API int qhxHvlChangeSeverity(unsigned long entry, int severity);
JVRCOMMON_API int qhxHvlClear();
JVRCOMMON_API int qhxHvlAppend(const char* text);
JVRCOMMON_API extern const char* const qhxHvlLogFile;

// The maker's health driver: present when the profile holds the marker file
// "health-driver" (its content is not read). The real machine's health
// driver is never reached through this layer: false there.
JVRCOMMON_API bool qhxIsHealthAvailable();
// The health driver's Tenacore-memory information: the profile's
// "tenacore-memory.xml" as it stands (a root element with `property`
// children: name, caption, value); empty text when there is none.
JVRCOMMON_API std::string qhxGetTenacoreMemoryInfo();

// The operating system's memory statistics of the machine: the kernel's
// sysinfo on the real machine; on a profile its copy of the kernel's
// "/proc/meminfo" ("root/proc/meminfo": MemTotal, MemFree, Shmem, Buffers,
// SwapTotal, SwapFree, HighTotal, HighFree in kB), with a memory unit of
// 1024. False when there are none (a profile without the file or without
// its MemTotal line).
JVRCOMMON_API bool qhxGetMemoryStatistics(struct sysinfo* statistics);

// The machine's ECC correction threshold (see QhxMemoryEcc.cpp): the value
// in force is the state file "ecc-threshold", else the profile's file
// "ecc-threshold" (a decimal number); without either it cannot be read and
// the get answers false. Each set replaces the state file and appends the
// value to the state file "ecc-threshold.log", the history of writes.
JVRCOMMON_API bool qhxKrevGetEccThreshold(unsigned* threshold);
JVRCOMMON_API bool qhxKrevSetEccThreshold(unsigned threshold);

// The record of a corrected-memory query: board (slot) and module, -1 for
// any, and a field the caller sets to 0.
struct CORRECTED_MEMORY_INFO {
    int32_t board;
    int32_t module;
    int32_t reserved;
};
// Whether the corrected-memory log (MemoryCorrections.h) holds a correction
// of the record's board and module; on a true answer the record's board and
// module are those of the first such correction.
JVRCOMMON_API bool qhxWasMemoryCorrected(CORRECTED_MEMORY_INFO* info);

// The maker's PCI vendor id, in the low 16 bits of register 0 of its own
// devices (such as the memory LED controller of cartridge servers). The
// same identifier, high byte first, leads the system ID of its servers at
// the system board's ID port 0xC80 and in the option-ROM area.
constexpr unsigned short qhxMakerPciVendorId = 0xF0A5;

// PCI configuration spaces (see QhxPci.cpp): reads of 8, 16 and 32 bits at
// a register (offset 0 to 255), lowest byte first; the DWORD read takes the
// aligned double word that holds the register. A missing device, and bytes
// past the end of its space, read all ones.
JVRCOMMON_API unsigned char qhxGetPciConfig8(unsigned char bus, unsigned char device, unsigned char function,
                                             unsigned char reg);
JVRCOMMON_API unsigned short qhxGetPciConfig16(unsigned char bus, unsigned char device, unsigned char function,
                                               unsigned char reg);
JVRCOMMON_API unsigned int qhxGetPciConfig32(unsigned char bus, unsigned char device, unsigned char function,
                                             unsigned char reg);
JVRCOMMON_API unsigned int qhxGetPciConfigDWORD(unsigned char bus, unsigned char device, unsigned char function,
                                                unsigned char reg);
// Writes go to the machine's copy of the space in the state directory and
// to its write log, never to the profile or a device; false when nothing
// was written (a missing device, or the state cannot be written).
JVRCOMMON_API bool qhxSetPciConfig8(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg,
                                    unsigned char value);
JVRCOMMON_API bool qhxSetPciConfig16(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg,
                                     unsigned short value);
JVRCOMMON_API bool qhxSetPciConfig32(unsigned char bus, unsigned char device, unsigned char function, unsigned char reg,
                                     unsigned int value);

// The PCI summary as XML text: a `structure` "pciSummary" holding one
// `structure` "pciDevice" per PCI function of the machine (see
// QhxPciSummary.cpp), in address order, whose `property` children are
// "classCode" (six hexadecimal digits), "friendlyName", "bus", "device" and
// "function" (decimal), "slotNumber" (the id of the SMBIOS slot record at
// that address, else empty), "vendorID" and "deviceID" (four hexadecimal
// digits).
JVRCOMMON_API std::string qhxGetPCISummary();
// Completes a parsed PCI summary with the operating system's view of the
// PCI devices. The summary above is already read from that view, so the
// element stays as it is.
JVRCOMMON_API void GetOS_PCIInfo(XmlObject& pciSummary);

// The kernel's USB device list "/proc/bus/usb/devices" of the machine
// (QhxUsbDevices.cpp; on a profile its "root/" copy); false when it has none.
JVRCOMMON_API bool qhxReadUsbDevices(std::string& text);

// The miscellaneous OS information as XML text (QhxMiscOsInfo.cpp): a
// `structure` "miscOSInfo" holding the structures "kernelModules" (one
// property per module of "/proc/modules", its size as value),
// "ProcessInfo" (the properties processCount and runningProcesses of
// "/proc/loadavg") and "fsMounts" (one property per line of "/proc/mounts":
// the mount point as caption, the type and device as value), each left out
// when its file is missing. The files are the machine's (on a profile its
// "root/" copies); empty text on an unexpected failure.
JVRCOMMON_API std::string qhxGetMiscOSInfo();
