// The local update server: the version query, a release folder, and fault behaviours for tests.
// Native Linux, on Debian's cpp-httplib. Usage: see README.md beside this file.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_stopping{false};

void OnSignal(int) { g_stopping = true; }

// Sleeps in short steps; false when the server is stopping.
bool WaitUnlessStopping(std::chrono::milliseconds duration)
{
    auto end = std::chrono::steady_clock::now() + duration;
    while (!g_stopping) {
        auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(50)));
    }
    return false;
}

int PortOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
}

// The socket of the request's connection, found by its two ports; -1 when it is not found.
int ConnectionSocket(const httplib::Request& req)
{
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", error)) {
        int fd = std::atoi(entry.path().filename().c_str());
        sockaddr_storage peer{}, local{};
        socklen_t peerSize = sizeof peer, localSize = sizeof local;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 && PortOf(peer) == req.remote_port &&
            PortOf(local) == req.local_port)
            return fd;
    }
    return -1;
}

// True once the client has closed or reset the connection.
bool ClientGone(int fd)
{
    char byte = 0;
    ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

// Holds the request's thread while its client waits: a hanging reply must not keep a thread of
// the pool after the client has given up, or a long test run would use them all up.
void HoldWhileClientWaits(int fd)
{
    while (!g_stopping && !(fd >= 0 && ClientGone(fd)))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::vector<std::string> PathSegments(const std::string& path)
{
    std::vector<std::string> segments;
    std::stringstream stream(path);
    std::string segment;
    while (std::getline(stream, segment, '/'))
        if (!segment.empty())
            segments.push_back(segment);
    return segments;
}

size_t NumberOr(const std::vector<std::string>& segments, size_t index, size_t fallback)
{
    if (index >= segments.size())
        return fallback;
    char* end = nullptr;
    unsigned long long value = std::strtoull(segments[index].c_str(), &end, 10);
    return end != segments[index].c_str() && *end == '\0' ? static_cast<size_t>(value) : fallback;
}

// Recognisable filler: byte i of every fault body is 'a' + i % 26.
std::string Filler(size_t offset, size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// ---- version query -------------------------------------------------------------------------

std::string Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char next = text[++i];
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// versions.conf in the release root, one line per tkind:
//   TKIND grant MAIN SUB      -> upgrade=1 main_ver=MAIN sub_ver=SUB
//   TKIND refuse TEXT...      -> upgrade=0 upmsg=TEXT...
//   TKIND raw TEXT...         -> TEXT... as it stands (\n, \r, \t, \\ escapes)
// An unknown tkind is refused without a message.
std::string VersionReply(const fs::path& root, const std::string& tkind)
{
    std::ifstream config(root / "versions.conf");
    std::string line;
    while (std::getline(config, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream fields(line);
        std::string kind, action;
        if (!(fields >> kind >> action) || kind != tkind)
            continue;
        std::string rest;
        std::getline(fields, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (action == "grant") {
            std::istringstream versions(rest);
            std::string main, sub;
            versions >> main >> sub;
            return "upgrade=1 main_ver=" + main + " sub_ver=" + sub;
        }
        if (action == "refuse")
            return "upgrade=0 upmsg=" + rest;
        if (action == "raw")
            return Unescape(rest);
    }
    return "upgrade=0";
}

// ---- faults --------------------------------------------------------------------------------

// Sends `sent` filler bytes under a Content-Length of `claimed`; when they fall short of it the
// connection is dropped.
void SendWithLength(httplib::Response& res, size_t claimed, size_t sent)
{
    res.set_content_provider(claimed, "application/octet-stream",
                             [sent](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset != 0 || sent == 0)
                                     return false;
                                 sink.write(Filler(0, sent).data(), sent);
                                 return true;
                             });
}

// /fault/<kind>/<numbers...>/<anything>
void ServeFault(const std::vector<std::string>& segments, const httplib::Request& req, httplib::Response& res)
{
    const std::string kind = segments.size() > 1 ? segments[1] : "";
    if (kind == "status") {
        int status = static_cast<int>(NumberOr(segments, 2, 500));
        res.status = status;
        res.set_content("fault status " + std::to_string(status) + "\n", "text/plain");
    } else if (kind == "no-length") {
        std::string body = "a body without Content-Length\n";
        res.set_content_provider("text/plain", [body](size_t, httplib::DataSink& sink) {
            sink.write(body.data(), body.size());
            sink.done();
            return true;
        });
    } else if (kind == "length-zero") {
        res.set_content("", "text/plain");
    } else if (kind == "wrong-length") {
        size_t claimed = NumberOr(segments, 2, 100);
        SendWithLength(res, claimed, NumberOr(segments, 3, claimed + 10));
    } else if (kind == "cut-short") {
        size_t claimed = NumberOr(segments, 2, 1000);
        SendWithLength(res, claimed, claimed / 2);
    } else if (kind == "hang") {
        HoldWhileClientWaits(ConnectionSocket(req));
        res.status = 503;
    } else if (kind == "slow") {
        size_t total = NumberOr(segments, 2, 4096);
        size_t delayMs = NumberOr(segments, 3, 200);
        res.set_content_provider(total, "application/octet-stream",
                                 [total, delayMs](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (!WaitUnlessStopping(std::chrono::milliseconds(delayMs)))
                                         return false;
                                     size_t count = std::min<size_t>(1024, total - offset);
                                     sink.write(Filler(offset, count).data(), count);
                                     return true;
                                 });
    } else if (kind == "stall-after") {
        size_t sent = NumberOr(segments, 2, 100);
        int fd = ConnectionSocket(req);
        res.set_content_provider(sent * 2 + 1, "application/octet-stream",
                                 [sent, fd](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset < sent) {
                                         sink.write(Filler(offset, sent - offset).data(), sent - offset);
                                         return true;
                                     }
                                     HoldWhileClientWaits(fd);
                                     return false;
                                 });
    } else if (kind == "endless") {
        // A sender that never stops: under a Content-Length of `claimed` bytes, or chunked when
        // claimed is 0. It gives up when the client goes away, the server stops, or after two minutes.
        size_t claimed = NumberOr(segments, 2, 0);
        auto started = std::chrono::steady_clock::now();
        auto send = [started](size_t offset, httplib::DataSink& sink) {
            if (std::chrono::steady_clock::now() - started > std::chrono::minutes(2) ||
                !WaitUnlessStopping(std::chrono::milliseconds(2)))
                return false;
            constexpr size_t kBlock = 16 * 1024;
            return sink.write(Filler(offset, kBlock).data(), kBlock);
        };
        if (claimed == 0) {
            auto sent = std::make_shared<size_t>(0);
            res.set_chunked_content_provider("application/octet-stream", [send, sent](size_t, httplib::DataSink& sink) {
                bool more = send(*sent, sink);
                *sent += 16 * 1024;
                return more;
            });
        } else {
            res.set_content_provider(
                claimed, "application/octet-stream",
                [send](size_t offset, size_t, httplib::DataSink& sink) { return send(offset, sink); });
        }
    } else if (kind == "auth") {
        // Asks for credentials; a client that sends any gets them back with status 200.
        if (req.has_header("Authorization")) {
            res.set_content("credentials: " + req.get_header_value("Authorization") + "\n", "text/plain");
        } else {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"tovalo\"");
            res.set_content("credentials required\n", "text/plain");
        }
    } else {
        res.status = 400;
        res.set_content("unknown fault\n", "text/plain");
    }
}

// ---- gates ---------------------------------------------------------------------------------

// A gate lets a test hold a reply until it has seen the client waiting for it, instead of racing a
// slow body with a sleep: /gate/<name>/<passing>/<rest> answers the first <passing> requests
// through gate <name> at once and holds later ones until /gate-open/<name>; each is then answered
// as /<rest>. /gate-state/<name> tells "arrived=A held=H open=0|1".
struct Gate {
    size_t arrived = 0;
    size_t held = 0;
    bool open = false;
};
std::mutex g_gateLock;
std::condition_variable g_gateChanged;
std::map<std::string, Gate> g_gates;

std::string GateState(const std::string& name)
{
    std::lock_guard<std::mutex> guard(g_gateLock);
    const Gate& gate = g_gates[name];
    return "arrived=" + std::to_string(gate.arrived) + " held=" + std::to_string(gate.held) +
           " open=" + (gate.open ? "1" : "0") + "\n";
}

void OpenGate(const std::string& name)
{
    std::lock_guard<std::mutex> guard(g_gateLock);
    g_gates[name].open = true;
    g_gateChanged.notify_all();
}

// Counts the request in and holds it while the gate is shut and its client waits; false when the
// client went or the server stops before the gate opened.
bool PassGate(const std::string& name, size_t passing, int fd)
{
    std::unique_lock<std::mutex> guard(g_gateLock);
    Gate& gate = g_gates[name];
    if (gate.arrived++ < passing || gate.open)
        return true;
    ++gate.held;
    while (!gate.open && !g_stopping && !(fd >= 0 && ClientGone(fd)))
        g_gateChanged.wait_for(guard, std::chrono::milliseconds(50));
    --gate.held;
    return gate.open;
}

// ---- echo and files ------------------------------------------------------------------------

// The request as the reply body: header lines, an empty line, the request body.
std::string DescribeRequest(const httplib::Request& req)
{
    std::string text = "method: " + req.method + "\n" + "target: " + req.target + "\n";
    for (const char* name : {"Content-Type", "Content-Length", "User-Agent", "Authorization"})
        if (req.has_header(name))
            text += std::string(name) + ": " + req.get_header_value(name) + "\n";
    return text + "\n" + req.body;
}

// How a file of the release folder is answered: by default as a well-behaved server does, with
// both validators and single byte ranges (If-Range honoured); the fault routes change a part.
enum class RangeFault { None, Ignore, StartElsewhere, OtherTotal };
struct FileFaults {
    bool etag = true;
    bool lastModified = true;
    RangeFault range = RangeFault::None;
    size_t version = 0;   // another version of the file: other validators, same bytes
    size_t cutAfter = 0;  // drop the connection after this many body bytes; 0: never
};

std::string HttpDate(std::time_t time)
{
    char text[64];
    std::tm parts{};
    gmtime_r(&time, &parts);
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

// The first and last byte of "bytes=N-" or "bytes=N-M" (one range only) within size bytes.
bool SingleRange(const std::string& header, size_t size, size_t& first, size_t& last)
{
    static const std::string unit = "bytes=";
    if (header.compare(0, unit.size(), unit) != 0 || header.find(',') != std::string::npos)
        return false;
    std::string range = header.substr(unit.size());
    size_t dash = range.find('-');
    if (dash == std::string::npos || dash == 0 || range.find_first_not_of("0123456789-") != std::string::npos)
        return false;
    first = std::stoull(range.substr(0, dash));
    last = dash + 1 < range.size() ? std::stoull(range.substr(dash + 1)) : size - 1;
    if (first >= size || last < first)
        return false;
    last = std::min(last, size - 1);
    return true;
}

// A file of the release folder, streamed so that files of any size need little memory.
void ServeFile(const fs::path& root, const std::string& path, const httplib::Request& req, httplib::Response& res,
               const FileFaults& faults = {})
{
    fs::path relative = fs::path(path).relative_path().lexically_normal();
    std::error_code error;
    fs::path file = root / relative;
    if (relative.empty() || *relative.begin() == ".." || !fs::is_regular_file(file, error)) {
        res.status = 404;
        res.set_content("not found\n", "text/plain");
        return;
    }
    size_t size = static_cast<size_t>(fs::file_size(file, error));
    struct stat info {};
    stat(file.c_str(), &info);
    const long long changedNs = static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    std::ostringstream tag;
    tag << '"' << std::hex << size << '-' << changedNs << '-' << faults.version << '"';
    const std::string etag = tag.str();
    const std::string lastModified = HttpDate(info.st_mtim.tv_sec + static_cast<std::time_t>(faults.version) * 86400);
    if (faults.etag)
        res.set_header("ETag", etag);
    if (faults.lastModified)
        res.set_header("Last-Modified", lastModified);

    // Ranges are answered here, so that the fault routes can get them wrong; not by the library.
    const_cast<httplib::Request&>(req).ranges.clear();
    size_t first = 0, last = size == 0 ? 0 : size - 1;
    bool partial = faults.range != RangeFault::Ignore && req.has_header("Range") &&
                   SingleRange(req.get_header_value("Range"), size, first, last);
    if (partial && req.has_header("If-Range")) {
        const std::string condition = req.get_header_value("If-Range");
        partial = (faults.etag && condition == etag) || (faults.lastModified && condition == lastModified);
    }
    size_t start = 0, length = size;
    if (partial) {
        start = faults.range == RangeFault::StartElsewhere ? std::min(first + 1, last) : first;
        length = last - start + 1;
        const size_t claimedTotal = faults.range == RangeFault::OtherTotal ? size + 1 : size;
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" +
                                            std::to_string(claimedTotal));
    } else {
        res.status = 200;
    }
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    const size_t cut = faults.cutAfter;
    res.set_content_provider(length, "application/octet-stream",
                             [stream, start, cut](size_t offset, size_t length, httplib::DataSink& sink) {
                                 if (cut > 0 && offset >= cut)
                                     return false;  // drops the connection
                                 if (cut > 0)
                                     length = std::min(length, cut - offset);
                                 std::vector<char> buffer(std::min<size_t>(length, 1 << 20));
                                 stream->seekg(static_cast<std::streamoff>(start + offset));
                                 stream->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                                 std::streamsize got = stream->gcount();
                                 return got > 0 && sink.write(buffer.data(), static_cast<size_t>(got));
                             });
}

// How many times each path was asked for, for routes that answer the first request differently.
size_t CountRequest(const std::string& path)
{
    static std::mutex lock;
    static std::map<std::string, size_t> counts;
    std::lock_guard<std::mutex> guard(lock);
    return counts[path]++;
}

// /fault/interrupted/<mode>/<n>/<release file path>: the release file, whose first request breaks
// off after n body bytes (0: it does not); the mode says how the later ones differ.
void ServeInterruptedFile(const fs::path& root, const std::string& requestPath,
                          const std::vector<std::string>& segments, const httplib::Request& req, httplib::Response& res)
{
    const std::string mode = segments.size() > 2 ? segments[2] : "";
    std::string path;
    for (size_t i = 4; i < segments.size(); ++i)
        path += "/" + segments[i];
    const size_t request = CountRequest(requestPath);
    FileFaults faults;
    faults.cutAfter = request == 0 ? NumberOr(segments, 3, 0) : 0;
    if (mode == "ignore-range")
        faults.range = RangeFault::Ignore;
    else if (mode == "range-elsewhere")
        faults.range = RangeFault::StartElsewhere;
    else if (mode == "range-total")
        faults.range = RangeFault::OtherTotal;
    else if (mode == "changed")
        faults.version = request;
    else if (mode == "last-modified-only")
        faults.etag = false;
    else if (mode == "no-validator")
        faults.etag = faults.lastModified = false;
    else if (mode != "plain") {
        res.status = 400;
        res.set_content("unknown mode\n", "text/plain");
        return;
    }
    ServeFile(root, path, req, res, faults);
}

// Answers the request as one for path (req.path, or what follows a gate's part of it).
void Handle(const fs::path& root, const std::string& path, const httplib::Request& req, httplib::Response& res)
{
    std::vector<std::string> segments = PathSegments(path);
    const std::string first = segments.empty() ? "" : segments[0];

    if (first == "gate" && segments.size() > 2) {
        std::string rest;
        for (size_t i = 3; i < segments.size(); ++i)
            rest += "/" + segments[i];
        if (!PassGate(segments[1], NumberOr(segments, 2, 0), ConnectionSocket(req))) {
            res.status = 503;
            return;
        }
        Handle(root, rest.empty() ? "/" : rest, req, res);
        return;
    }
    if (first == "gate-open" && segments.size() == 2) {
        OpenGate(segments[1]);
        res.set_content(GateState(segments[1]), "text/plain");
        return;
    }
    if (first == "gate-state" && segments.size() == 2) {
        res.set_content(GateState(segments[1]), "text/plain");
        return;
    }

    // /raw/<hex>/...: replies with the hex-decoded bytes, whatever follows in the path.
    if (first == "raw" && segments.size() > 1) {
        res.set_content(FromHex(segments[1]), "text/plain");
    } else if (first == "echo") {
        res.set_content(DescribeRequest(req), "text/plain");
    } else if (first == "fault" && segments.size() > 1 && segments[1] == "interrupted") {
        ServeInterruptedFile(root, path, segments, req, res);
    } else if (first == "fault") {
        ServeFault(segments, req, res);
    } else if (path == "/golf/golf.do" && req.get_param_value("method") == "golfversion") {
        res.set_content(VersionReply(root, req.get_param_value("tkind")), "text/plain; charset=utf-8");
    } else if (req.method == "GET") {
        ServeFile(root, path, req, res);
    } else {
        res.status = 405;
        res.set_content("method not allowed\n", "text/plain");
    }
}

void Usage()
{
    std::cerr << "usage: tovalo-update-server --root DIR [--host 127.0.0.1] [--port N] [--port-file FILE]\n"
                 "                            [--lifetime SECONDS]\n";
}

}  // namespace

int main(int argc, char** argv)
{
    fs::path root;
    std::string host = "127.0.0.1";
    int port = 0;
    std::string portFile;
    long lifetimeSeconds = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--root")
            root = value();
        else if (arg == "--host")
            host = value();
        else if (arg == "--port")
            port = std::stoi(value());
        else if (arg == "--port-file")
            portFile = value();
        else if (arg == "--lifetime")
            lifetimeSeconds = std::stol(value());
        else {
            Usage();
            return 2;
        }
    }
    if (root.empty()) {
        Usage();
        return 2;
    }
    root = fs::absolute(root);

    httplib::Server server;
    // Hanging and stalling requests each hold a thread until the server stops.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // One request per connection: a body without Content-Length then ends with its connection.
    server.set_keep_alive_max_count(1);
    auto handler = [root](const httplib::Request& req, httplib::Response& res) { Handle(root, req.path, req, res); };
    server.Get(".*", handler);
    server.Post(".*", handler);

    int bound = port == 0 ? server.bind_to_any_port(host) : (server.bind_to_port(host, port) ? port : -1);
    if (bound <= 0) {
        std::cerr << "cannot listen on " << host << ":" << port << "\n";
        return 1;
    }
    if (!portFile.empty()) {
        std::string temporary = portFile + ".tmp";
        std::ofstream(temporary) << bound << "\n";
        fs::rename(temporary, portFile);
    }
    std::cout << "listening on http://" << host << ":" << bound << "/ serving " << root << std::endl;

    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::thread watcher([&] {
        auto started = std::chrono::steady_clock::now();
        while (!g_stopping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (lifetimeSeconds > 0 &&
                std::chrono::steady_clock::now() - started > std::chrono::seconds(lifetimeSeconds))
                g_stopping = true;
        }
        server.stop();
    });
    server.listen_after_bind();
    g_stopping = true;
    watcher.join();
    return 0;
}
