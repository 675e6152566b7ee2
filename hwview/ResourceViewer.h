// One snapshot of the machine's devices and the resources they occupy, as
// the operating system's text files tell them: the distribution's hardware
// list and the kernel's interrupt, DMA, I/O-port, memory and PCI lists.
// Every file is reached through the system's root prefix (FixedPath).
#pragma once

#include "hwview/HrvModel.h"
#include "hwview/hwview_api.h"

class HWVIEW_API VHardwareResourceViewer {
public:
    VHardwareResourceViewer() = default;
    virtual ~VHardwareResourceViewer();
    VHardwareResourceViewer(const VHardwareResourceViewer&) = delete;
    VHardwareResourceViewer& operator=(const VHardwareResourceViewer&) = delete;

    // In the order the devices were made; the viewer owns them.
    TTypeList<HrvDevice*> devices;
};

class HWVIEW_API LinuxHardwareResourceViewer : public VHardwareResourceViewer {
public:
    // Reads the hardware list, the interrupts, the DMA channels, the I/O
    // ports and the memory map, then merges devices that share an I/O range.
    LinuxHardwareResourceViewer();
    // An empty viewer, for callers that run the readers themselves.
    struct Empty {};
    explicit LinuxHardwareResourceViewer(Empty) {}
    ~LinuxHardwareResourceViewer() override;

    void GetHWConf();
    void ProcessTempStringList(TTypeList<KeyNameString*>& block);
    void GetInterrupts();
    void GetDMA();
    void GetIORange(int type);
    void GetPCIDeviceResources();
    void GetIOPorts() {}
    void GetMemMap() {}

    // The device a name belongs to: the first device, in list order, named
    // exactly so, or having a "device" or "driver" string whose value begins
    // the name. Made (and appended) when there is none.
    HrvDevice* GetDevicePtr(const char* name);
    static bool IsDuplicateResource(TTypeList<HrvResource*>& list, KjqHwResCode type, unsigned start);
    static bool IsDuplicateResource(TTypeList<HrvResource*>& list, KjqHwResCode type, unsigned start, unsigned end);
    // Whether the two devices hold the same I/O-port range.
    static bool DuplicateResourceScan(HrvDevice& a, HrvDevice& b);
    // Gives `a` the flags of `b` and those of its resources `a` lacks.
    static void MergeDevices(HrvDevice& a, HrvDevice& b);
    // Merges every device into the first earlier one it shares an I/O range
    // with.
    void MergeByResourceUsage();
};
