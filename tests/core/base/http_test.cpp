#include <array>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/http.h"
#include "core/base/trust_store.h"
#include "failure.h"
#include "fake_jira.h"
#include "serve.h"
#include "temp_dir.h"
#include "test_data.h"
#include "tls_cert.h"

using namespace taskbell;
using namespace taskbell::test;
using namespace std::chrono_literals;

namespace {

http::Request get(std::string url)
{
    http::Request request;
    request.url = std::move(url);
    return request;
}

std::string transferError(const http::Request& request)
{
    return test::failure<http::TransferError>([&] { http::perform(request); });
}

} // namespace

TEST(Http, LoopbackUrlsAreRecognisedByHost)
{
    const Json urls = testData("base/cases.json");
    for (const std::string url : urls.at("loopback")) {
        EXPECT_TRUE(http::isLoopbackUrl(url)) << url;
    }
    for (const std::string url : urls.at("notLoopback")) {
        EXPECT_FALSE(http::isLoopbackUrl(url)) << url;
    }
    EXPECT_TRUE(http::isWellFormedUrl("https://example.atlassian.net/rest/api/3/issue/A-1?fields=a,b"));
    EXPECT_FALSE(http::isWellFormedUrl("https://exa mple.com/"));
    EXPECT_FALSE(http::isWellFormedUrl("https:///rest/api/3/myself"));
    EXPECT_FALSE(http::isWellFormedUrl("file:///etc/passwd"));
}

TEST(Http, SendsExactlyTheGivenHeadersAndBody)
{
    FakeJira jira;
    http::Request post = get(jira.baseUrl() + "/echo");
    post.method = "POST";
    post.headers = {{"Accept", "application/json"}};
    post.body = std::string(5000, 'x'); // large enough for curl to want 100-continue
    http::Request put = post;
    put.method = "PUT";
    put.headers.emplace_back("Content-Type", "application/json");
    put.body = "{}";
    http::Request plain = get(jira.baseUrl() + "/plain");
    for (const auto& request : {post, put, plain}) {
        http::perform(request);
    }
    auto log = jira.requests();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].body, std::string(5000, 'x'));
    EXPECT_FALSE(log[0].header("Content-Type")) << "curl's form type must not be invented";
    EXPECT_FALSE(log[0].header("Expect"));
    EXPECT_EQ(log[1].method, "PUT");
    EXPECT_EQ(log[1].header("Content-Type"), "application/json");
    EXPECT_EQ(log[1].body, "{}");
    EXPECT_EQ(log[2].method, "GET");
    EXPECT_EQ(log[2].body, "");
    EXPECT_FALSE(log[2].header("Content-Type"));
    EXPECT_FALSE(log[2].header("Authorization"));
}

TEST(Http, SequentialRequestsReuseOneConnectionAndConcurrentChainsUseOneEach)
{
    FakeJira jira;
    for (int i = 0; i < 5; ++i) {
        http::perform(get(jira.baseUrl() + "/rest/api/3/myself"));
    }
    EXPECT_EQ(jira.connectionCount(), 1);

    // The first request of every chain waits until all four are in flight, so they must overlap.
    FakeJira concurrent;
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    concurrent.setRoute("GET", "/gate", [&](const LoggedRequest&) {
        std::unique_lock lock(mutex);
        ++waiting;
        arrived.notify_all();
        arrived.wait_for(lock, 10s, [&] { return waiting >= 4; });
        return FakeReply{200, "{}"};
    });
    std::vector<std::future<void>> chains;
    for (int i = 0; i < 4; ++i) {
        chains.push_back(std::async(std::launch::async, [&] {
            http::perform(get(concurrent.baseUrl() + "/gate"));
            http::perform(get(concurrent.baseUrl() + "/rest/api/3/myself"));
            http::perform(get(concurrent.baseUrl() + "/rest/api/3/myself"));
        }));
    }
    for (auto& chain : chains) {
        chain.get();
    }
    EXPECT_EQ(concurrent.requests().size(), 12u);
    EXPECT_EQ(concurrent.connectionCount(), 4);
}

TEST(Http, BodiesOverTheCapFailAndStreamedFilesArePrivate)
{
    FakeJira jira;
    jira.setRoute("GET", "/sized", [](const LoggedRequest&) { return FakeReply{200, std::string(1000, 'a')}; });
    // Streamed without a length: the cap is checked while the body arrives.
    httplib::Server chunked;
    chunked.set_keep_alive_max_count(1);
    chunked.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 10; ++i) {
                sink.write(std::string(100, 'b').data(), 100);
            }
            sink.done();
            return true;
        });
    });
    int chunkedPort = chunked.bind_to_any_port("127.0.0.1");
    std::thread chunkedThread = serveAfterBind(chunked);
    http::Request sized = get(jira.baseUrl() + "/sized");
    sized.maxBodyBytes = 999;
    EXPECT_EQ(transferError(sized), "The response is larger than the limit of 999 bytes.");
    http::Request stream = get("http://127.0.0.1:" + std::to_string(chunkedPort) + "/chunked");
    stream.maxBodyBytes = 999;
    EXPECT_EQ(transferError(stream), "The response is larger than the limit of 999 bytes.");
    stream.maxBodyBytes = 1000;
    EXPECT_EQ(http::perform(stream).body, std::string(1000, 'b'));
    chunked.stop();
    chunkedThread.join();

    TempDir dir;
    sized.maxBodyBytes = 1000;
    sized.bodyFile = dir / "download.zip";
    writeFile(*sized.bodyFile, "old content that must go");
    ::chmod(sized.bodyFile->c_str(), 0644);
    http::Response response = http::perform(sized);
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(readFile(*sized.bodyFile), std::string(1000, 'a'));
    struct stat info = {};
    ASSERT_EQ(::stat(sized.bodyFile->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    sized.maxBodyBytes = 10;
    EXPECT_EQ(transferError(sized), "The response is larger than the limit of 10 bytes.");
    EXPECT_FALSE(std::filesystem::exists(*sized.bodyFile)) << "a partial download must not stay behind";
}

TEST(Http, OnlyHttpAndHttpsAreSpokenAndRedirectsOnlyGoToHttps)
{
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/"}) {
        EXPECT_NE(transferError(get(url)).find("only http:// and https://"), std::string::npos) << url;
    }

    FakeJira target;
    FakeJira jira;
    for (const std::string& to : {target.baseUrl() + "/landed", std::string("file:///etc/passwd")}) {
        jira.setRoute("GET", "/away", [to](const LoggedRequest&) {
            return FakeReply{302, "", "text/plain", {{"Location", to}}};
        });
        std::string error = transferError(get(jira.baseUrl() + "/away"));
        EXPECT_NE(error.find("Unsupported protocol"), std::string::npos) << to << ": " << error;
    }
    EXPECT_TRUE(target.requests().empty());
}

TEST(Http, RedirectToAnotherHostDropsTheAuthorizationHeader)
{
    FakeJira::Options options;
    options.https = true;
    FakeJira origin(options);
    FakeJira other(options);
    TempDir dir;
    writeFile(dir / "ca.pem", readFile(origin.certificateFile()) + readFile(other.certificateFile()));
    for (FakeJira* server : {&origin, &other}) {
        server->setRoute("GET", "/landing", [](const LoggedRequest&) { return FakeReply{200, "landed"}; });
    }
    auto redirect = [](std::string to) {
        return [to](const LoggedRequest&) { return FakeReply{302, "", "text/plain", {{"Location", to}}}; };
    };
    origin.setRoute("GET", "/elsewhere", redirect("https://localhost:" + std::to_string(other.port()) + "/landing"));
    origin.setRoute("GET", "/same", redirect(origin.baseUrl() + "/landing"));
    for (const char* path : {"/elsewhere", "/same"}) {
        http::Request request = get(origin.baseUrl() + path);
        request.headers = {{"Authorization", "Basic c2VjcmV0OnNlY3JldA=="}, {"Accept", "application/json"}};
        request.caFile = dir / "ca.pem";
        EXPECT_EQ(http::perform(request).body, "landed");
    }
    ASSERT_EQ(other.requests("GET", "/landing").size(), 1u);
    EXPECT_FALSE(other.requests("GET", "/landing")[0].header("Authorization"));
    ASSERT_EQ(origin.requests("GET", "/landing").size(), 1u);
    EXPECT_EQ(origin.requests("GET", "/landing")[0].header("Authorization"), "Basic c2VjcmV0OnNlY3JldA==");
}

TEST(Http, SelfSignedServersAreRefused)
{
    FakeJira::Options options;
    options.https = true;
    FakeJira jira(options);
    std::string error = transferError(get(jira.baseUrl() + "/rest/api/3/myself"));
    EXPECT_NE(error.find("certificate"), std::string::npos) << error;
    EXPECT_TRUE(jira.requests().empty());
    http::Request trusted = get(jira.baseUrl() + "/rest/api/3/myself");
    trusted.caFile = jira.certificateFile();
    EXPECT_EQ(http::perform(trusted).status, 401);

    // The system's trust can be pointed elsewhere the way OpenSSL programs are (a new connection: another host
    // name); a bundle that cannot be read trusts nothing rather than everything.
    std::string byName = "https://localhost:" + std::to_string(jira.port()) + "/rest/api/3/myself";
    ::setenv("SSL_CERT_FILE", jira.certificateFile().c_str(), 1);
    EXPECT_EQ(http::perform(get(byName)).status, 401);
    FakeJira other(options);
    ::setenv("SSL_CERT_FILE", "/nonexistent/bundle.pem", 1);
    EXPECT_NE(transferError(get(other.baseUrl() + "/rest/api/3/myself")), "");
    ::unsetenv("SSL_CERT_FILE");
    http::Request unreadable = get(other.baseUrl() + "/rest/api/3/myself");
    unreadable.caFile = "/nonexistent/bundle.pem";
    EXPECT_NE(transferError(unreadable).find("CA cert"), std::string::npos) << transferError(unreadable);
    EXPECT_TRUE(other.requests().empty());
}

// The system's folder of hashed certificates stands in for a bundle it holds whole (Debian makes both from
// the same files), so the bundle is not kept parsed; a bundle with anything the folder lacks is still read.
TEST(Http, AFolderHoldingTheWholeBundleTrustsInItsPlace)
{
    FakeJira::Options options;
    options.https = true;
    FakeJira jira(options);
    SelfSignedCertificate other; // the same subject, so the same hashed name
    TempDir dir;
    std::filesystem::create_directory(dir / "certs");
    auto hashed = [&](int n) {
        std::array<char, 32> name{};
        std::snprintf(name.data(), name.size(), "%08lx.%d", X509_subject_name_hash(other.certificate()), n);
        return dir / "certs" / name.data();
    };
    auto write = [](const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; };
    std::string pem = readFile(jira.certificateFile());
    write(dir / "bundle.pem", pem);
    write(hashed(0), other.pem()); // OpenSSL reads on past a file of another certificate with that name
    write(hashed(1), pem);
    http::TrustSource source{(dir / "bundle.pem").string(), (dir / "certs").string()};
    EXPECT_TRUE(http::folderHoldsBundle(source));
    ::setenv("SSL_CERT_FILE", source.file.c_str(), 1);
    ::setenv("SSL_CERT_DIR", source.folder.c_str(), 1);
    EXPECT_EQ(http::perform(get(jira.baseUrl() + "/rest/api/3/myself")).status, 401);
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");

    std::string trusted = pem;
    for (auto [from, to] : {std::pair{"BEGIN CERTIFICATE", "BEGIN TRUSTED CERTIFICATE"},
                            std::pair{"END CERTIFICATE", "END TRUSTED CERTIFICATE"}}) {
        trusted.replace(trusted.find(from), std::string_view(from).size(), to);
    }
    SelfSignedCertificate third; // in no file of the folder
    for (const std::string& bundle :
         {pem + third.pem(), trusted, pem + "-----BEGIN CERTIFICATE-----\n%%%\n", std::string()}) {
        write(dir / "bundle.pem", bundle);
        EXPECT_FALSE(http::folderHoldsBundle(source)) << bundle;
    }
    write(dir / "bundle.pem", pem);
    std::filesystem::remove(hashed(1));
    EXPECT_FALSE(http::folderHoldsBundle(source));
    EXPECT_FALSE(http::folderHoldsBundle({(dir / "missing.pem").string(), source.folder}));
}

TEST(Http, IdleTimeoutClosedPortAndCancellationFailTheTransfer)
{
    FakeJira jira;
    jira.setDelay(60s);
    http::Request slow = get(jira.baseUrl() + "/slow");
    slow.idleTimeout = 1s;
    std::string timeout = transferError(slow);
    EXPECT_NE(timeout.find("Timeout was reached"), std::string::npos) << timeout;

    std::atomic<bool> cancel = false;
    http::Request cancelled = get(jira.baseUrl() + "/cancelled");
    cancelled.cancel = &cancel;
    auto pending = std::async(std::launch::async, [&] { return transferError(cancelled); });
    ASSERT_TRUE(jira.waitForRequests(2));
    cancel = true;
    EXPECT_EQ(pending.get(), "The request was cancelled.");
    EXPECT_EQ(transferError(cancelled), "The request was cancelled.");
    EXPECT_EQ(jira.requests().size(), 2u) << "an already cancelled request is not sent";

    // A bound but not listening socket: the port is ours and nobody answers on it.
    int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length);
    std::string refused = transferError(get("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"));
    ::close(socketFd);
    EXPECT_NE(refused.find("Couldn't connect to server"), std::string::npos) << refused;
}
