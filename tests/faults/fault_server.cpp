/*
 * Answers one HTTP request per connection. Handle reads the head, cuts the path out of the request
 * line, records it and tries the answers in a fixed order: a body stored by Serve, then the route
 * handler, then a 404 page. The test's thread and the connection threads share the stored bodies
 * and the request list under mutex_, which is never held while a response is sent.
 */
#include "tests/faults/fault_server.h"

#include <utility>

namespace zen::test {

namespace {

constexpr std::size_t kMaxRequestHead = 64 * 1024;

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

}  // namespace

bool TFaultServer::TReply::Head(int status, const std::string& contentType, long long length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
  head += "Content-Type: " + contentType + "\r\n";
  // A length of 0 is still announced; with -1 only the closing of the connection marks the end of
  // the body.
  if (length >= 0) head += "Content-Length: " + std::to_string(length) + "\r\n";
  head += "Connection: close\r\n\r\n";
  return Send(head);
}

TFaultServer::TFaultServer(TRoute route)
    : route_(std::move(route)),
      listener_("fault server", [this](TConnection& connection) { Handle(connection); }) {}

TFaultServer::~TFaultServer() {
  Stop();
}

void TFaultServer::Stop() {
  listener_.Stop();
}

void TFaultServer::Serve(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  files_[path] = body;
}

std::string TFaultServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(Port()) + path;
}

std::vector<std::string> TFaultServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TFaultServer::Handle(TConnection& connection) {
  // Read the request head (bounded); the body of a GET is empty.
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < kMaxRequestHead) {
    if (!connection.Receive(head)) return;
  }
  const auto sp1 = head.find(' ');
  // A missing first space carries npos into sp2, so the one check below covers both.
  const auto sp2 = sp1 == std::string::npos ? sp1 : head.find(' ', sp1 + 1);
  if (sp2 == std::string::npos) return;
  // For "GET /update.ini HTTP/1.1" the spaces are at 3 and 15, which gives the 11 characters of
  // "/update.ini".
  const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);

  std::string body;
  bool known = false;
  {
    // The body is copied out under the lock, so a slow client does not hold up Serve or Requests.
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(path);
    auto it = files_.find(path);
    if (it != files_.end()) {
      body = it->second;
      known = true;
    }
  }
  TReply reply(connection);
  if (known) {
    if (reply.Head(200, "application/octet-stream", static_cast<long long>(body.size())))
      (void)reply.Send(body);
    return;
  }
  // An empty std::function throws when called, hence the test before the call.
  if (route_ && route_(reply, path)) return;
  const std::string page = "<html><body><h1>404 Not Found</h1></body></html>\n";
  if (reply.Head(404, "text/html", static_cast<long long>(page.size()))) (void)reply.Send(page);
}

}  // namespace zen::test
