// IInternet on the system's own Internet services (WinInet), used synchronously.
//
// Session: InternetOpen with the agent, the system's configured proxy
// (INTERNET_OPEN_TYPE_PRECONFIG) when none is named, otherwise that proxy for every address
// (INTERNET_OPEN_TYPE_PROXY with an empty bypass list). Connect, send and receive timeouts are
// the StallTimeout.
//
// HTTP(S): InternetConnect + HttpOpenRequest + HttpSendRequest per hop, always fetched from the
// server (INTERNET_FLAG_RELOAD, INTERNET_FLAG_NO_CACHE_WRITE, INTERNET_FLAG_PRAGMA_NOCACHE and a
// "Cache-Control: no-cache" header), no cookies, certificates verified by the system (its
// certificate store; TInternetOptions::CaFile is not used). Redirections are not left to the
// system (INTERNET_FLAG_NO_AUTO_REDIRECT): each Location is checked and followed here, so the
// interface's rules hold (at most MaxRedirects, to http or https only, never from https to
// http). The proxy login is set on each request handle (INTERNET_OPTION_PROXY_USERNAME and
// _PASSWORD, which the system sends to the proxy only); a 407 that comes back anyway is answered
// by sending the request once more.
//
// FTP: InternetConnect (INTERNET_SERVICE_FTP) connects and logs in at once, passive with
// INTERNET_FLAG_PASSIVE; FtpSetCurrentDirectory; FtpOpenFile in binary. One file of a
// connection is open at a time (the system refuses a second). ftp:// addresses go through
// InternetOpenUrl (passive). FTP is the system's own: unlike on POSIX it is not tunnelled
// through a named HTTP proxy (the proxy login is for http and https).
//
// Reading: the system is read in blocks of 64 KiB (a call into it costs far more than the bytes
// it carries) and the caller's smaller reads are served from that block; the bytes and the end
// the caller sees are the same. A body that ends before its announced length fails the read
// with ieConnectionAborted (the system reports such an end as an ordinary end); a body without
// a length ends where the system says it ends.
//
// Waiting: every call blocks inside the system until it returns (asynchronous mode would be
// needed to wake up inside one); the idle handler runs between the system's calls (before each
// block read and between redirections, at most once per WakeInterval), never during one. A
// silent server fails a call after StallTimeout through the system's own timeouts; as the
// system waits for a whole block, what arrived of a block that a silence interrupts is lost
// with the failed transfer.
//
// Errors are the system's numbers (GetLastError), which are the interface's values; their texts
// come from wininet.dll's message table (the English ones of internet_base.h where it has none). A
// refused FTP login is reported as ieExtendedError with the server's reply.
#pragma once

#include "platform/native_internet.h"

namespace zen {

using TWinInetInternet = TNativeInternet;

}  // namespace zen
