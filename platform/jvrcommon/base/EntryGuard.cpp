// The exception being handled, described as a JvrError for an error reply.
#include "platform/jvrcommon/base/EntryGuard.h"

#include "platform/jvrcommon/base/SystemException.h"

#include <exception>
#include <new>
#include <string>

JvrError CurrentExceptionAsError() {
    try {
        throw;
    } catch (const JvrError& error) {
        return error;
    } catch (const JvrWarning& warning) {
        return JvrError(warning.GetCaption(), warning.GetDetails());
    } catch (const SystemException& fault) {
        return JvrError("System exception: " + fault.GetDescription(), "");
    } catch (const std::bad_alloc&) {
        // Under a limit of the address space (ulimit -v) a command may find
        // no memory; the caller is told so, not the exception's name.
        return JvrError("No memory is left", "The command found no memory to run in.");
    } catch (const std::exception& error) {
        return JvrError(error.what(), "");
    } catch (const std::string& text) {
        return JvrError(text, "");
    } catch (const char* text) {
        return JvrError(text ? text : "", "");
    } catch (...) {
        return JvrError("Unknown internal error", "");
    }
}
