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
// Resuming HTTP: OpenUrlFrom adds "Range: bytes=N-" and, with a validator, "If-Range" to the
// request headers of every hop. A 206 whose Content-Range starts at N continues the file
// (StartOffset N); one that starts elsewhere fails the open (ieInternalError); a 200 is the whole
// file; a 416 is returned like any status. Validator: the ETag, else the Last-Modified value.
//
// FTP: InternetConnect (INTERNET_SERVICE_FTP) connects and logs in at once, passive with
// INTERNET_FLAG_PASSIVE; FtpSetCurrentDirectory; FtpOpenFile in binary. One file of a
// connection is open at a time (the system refuses a second). Before each transfer, on the
// control connection (FtpCommand): "TYPE I" (servers refuse REST, and some SIZE, in text mode),
// SIZE and MDTM (the validator "<size> <yyyymmddhhmmss>"; the file's listing where the server
// has neither; FtpGetFileSize is not used: Wine answers 0), and for an offset "REST N". FtpOpenFile
// then sends TYPE I and PASV (or PORT) before RETR: a server must keep the offset across them (as
// most do). A refused REST, an offset beyond the size, or a RETR refused for its offset (554)
// gives the whole file (StartOffset 0). The size also bounds the body: an FTP transfer that ends
// short of it fails the read (ieConnectionAborted), one that delivers more (an offset the server
// dropped after accepting it) fails too (ieInternalError). ftp:// addresses get a connection of
// their own (passive, the address's login or anonymous) and the path, %-decoded and relative to
// the login directory, is opened as above, so that they resume too. FTP is the system's own:
// unlike on POSIX it is not tunnelled through a named HTTP proxy (the proxy login is for http
// and https).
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
