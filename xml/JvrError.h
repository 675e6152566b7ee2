// The error classes of the class-based code. They are thrown by value and
// caught by reference; they have no virtual operations and do not derive
// from std::exception, so a handler for standard exceptions does not catch
// them. They live with the translator, which fills in their catalog texts;
// the common library and everything above it throw them.
#pragma once

#include "xml/textxml_api.h"

#include <string>

class TEXTXML_API JvrWarning {
public:
    JvrWarning(const std::string& caption, const std::string& details);

    const std::string& GetCaption() const { return caption; }
    const std::string& GetDetails() const { return details; }
    void SetCaption(const std::string& text) { caption = text; }

    // The warning as the text of one `error` element: attributes errorCode
    // (empty here), key and caption (both the caption), the details as its
    // text content.
    std::string GetXml() const;

protected:
    std::string caption;
    std::string details;
    int reserved = 0;  // part of the layout callers are built against; unused
};

class TEXTXML_API JvrError : public JvrWarning {
public:
    JvrError(const std::string& caption, const std::string& details);

    const std::string& GetErrorCode() const { return errorCode; }
    void SetErrorCode(const std::string& text) { errorCode = text; }
    const std::string& GetRepairAction() const { return repairAction; }
    void SetRepairAction(const std::string& text) { repairAction = text; }

    // As JvrWarning::GetXml, with the error code, and a `repairAction` child
    // holding the repair action when one is set.
    std::string GetXml() const;

    // Fills caption, error code and repair action from the error catalogs
    // of the process's translator, for a caption that is a message key.
    void CrossReference(const std::string& deviceClass, const std::string& testName);

private:
    std::string errorCode;
    std::string repairAction;
};

// The caption of a machine's data (a file, a device node) that could not be
// read or opened for a cause that is no device's fault: a test that ends
// with it could not run, it found no fault.
constexpr const char* MachineDataUnreadable = "Machine data unreadable";
// Raises JvrError MachineDataUnreadable with the details "<what>: <cause>"
// (strerror of `error`).
[[noreturn]] TEXTXML_API void ThrowMachineDataUnreadable(const std::string& what, int error);

// Whether the errno tells the process's own shortage: no descriptor left in
// it or in the system (EMFILE, ENFILE), or no memory (ENOMEM). An open that
// fails for it says nothing of the device.
TEXTXML_API bool IsOwnShortage(int error);
