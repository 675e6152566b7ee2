// TLS handshakes that fail on the server's own side: told once, with the
// TLS library's words, and once when one succeeds again.
#pragma once

// Called at the end of each handshake, after SSL_get_error and before the
// thread's TLS error queue is cleared (it empties the queue). A failure
// whose queue holds a cause of the server's own (no memory, an internal
// error of the TLS library or of its key arithmetic) starts the refusal,
// said on the standard error and in the security log; a handshake done
// ends it. A failure of the client's making (its protocol, its
// certificate, a connection it closed) says nothing.
void TellHandshakeOutcome(bool done);
// A refusal of the server's own making outside the TLS library (no
// handshake thread can be made): told as above, once, in these words.
void TellHandshakesRefused(const char* words);
