// The parts of the built-in extension at "/" that its URL table calls
// (GenericProxyServer.cpp): status reports, the trusted-certificate form,
// and the reconnect request an agent sends its master.
#pragma once

#include <string>

struct EXTENSION_CONTROL_BLOCK;
struct HTTPClient;
struct WorkingSet;
struct WEXOIsapiReference;

// Asks the master to reconnect, naming this instance's version.
void SendReconnectRequest(WorkingSet* ws);

// The two status reports, each with its own head: the registered
// extensions ("ISAPIExtension=", "ExtensionCount="), and the detailed one
// with the server's lines and each extension's state.
void SendStatusSummary(EXTENSION_CONTROL_BLOCK* ecb);
void SendStatusDetail(EXTENSION_CONTROL_BLOCK* ecb);
// Appends the state lines of the registry entry: its server record's
// name, version and type when the configuration file has one serving it,
// else "State=Registered"; nothing while more than 3 requests are active.
void FormatExtensionState(const WEXOIsapiReference* entry, WorkingSet* ws, std::string* out);

// The posts of "/proxy/WQCert.htm" (items GetWQCert, ViewCertFile and
// RemoveCertFile of the form data as received, each name and value
// decoded after the split): 1015 for anyone but an
// administrator, else 1. `page`, when given, is set empty.
int TrustedCertificateForm(EXTENSION_CONTROL_BLOCK* ecb, const char* formData, char* page);
// Progress callback of the certificate fetch; its user object is the
// fetch's record (see TrustedCertificateForm.cpp). Always 1.
int CertificateReceived(HTTPClient* client);
