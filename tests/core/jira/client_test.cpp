// The client's request routine against the fake Jira Cloud: headers, failures and the safety rules. The texts
// the tools show for 401, 404, 429 and 500 are the MCP tools' scenes'.

#include <future>

#include <gtest/gtest.h>

#include "core/jira/client.h"
#include "fake_jira.h"

using namespace taskbell;
using namespace taskbell::test;
using namespace std::chrono_literals;

namespace {

JiraClient clientFor(const FakeJira& jira, std::string token = "")
{
    return JiraClient{JiraConfig{jira.baseUrl(), jira.email(), token.empty() ? jira.token() : token}};
}

// Runs the call, expects a JiraError and checks that no credential leaked into its text.
template <typename Call> JiraError failure(const FakeJira& jira, Call call)
{
    try {
        call();
    } catch (const JiraError& error) {
        std::string text = error.what();
        EXPECT_EQ(text.find(jira.token()), std::string::npos) << text;
        EXPECT_EQ(text.find("Basic "), std::string::npos) << text;
        EXPECT_EQ(text.find("YW5h"), std::string::npos) << text; // base64 of the credentials starts so
        return error;
    }
    ADD_FAILURE() << "no JiraError";
    return JiraError::notConfigured();
}

} // namespace

// Base64 itself is the encoding test's; here the credentials it encodes, and the headers around them.
TEST(JiraClientRequest, SendsBasicAuthAcceptAndContentTypeOnlyWithABody)
{
    FakeJira jira;
    jira.addUser({"id-zoe", "Zo\xc3\xab", "zo\xc3\xab@x.io", "p\xc3\xa4ssw\xc3\xb6rd"});
    JiraClient client{JiraConfig{jira.baseUrl(), "zo\xc3\xab@x.io", "p\xc3\xa4ssw\xc3\xb6rd"}};
    EXPECT_EQ(client.myself().displayName, "Zo\xc3\xab");
    client.request("POST", "/rest/api/3/search/jql",
                   R"({"jql":"assignee = currentUser() AND status = \"Backlog\" ORDER BY updated DESC"})");
    auto log = jira.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].header("Authorization"), "Basic em/Dq0B4LmlvOnDDpHNzd8O2cmQ=");
    EXPECT_EQ(log[0].header("Accept"), "application/json");
    EXPECT_FALSE(log[0].header("Content-Type"));
    EXPECT_EQ(log[1].header("Content-Type"), "application/json");
    EXPECT_EQ(log[1].header("Accept"), "application/json");
}

TEST(JiraClientRequest, ConfigurationAndAddressProblemsFailBeforeSending)
{
    FakeJira jira;
    struct Case
    {
        JiraConfig config;
        JiraError::Kind kind;
    };
    for (const Case& c : std::vector<Case>{
             {{"   ", "a@b.c", "t"}, JiraError::Kind::notConfigured},
             {{jira.baseUrl(), "", "t"}, JiraError::Kind::notConfigured},
             {{jira.baseUrl(), "a@b.c", ""}, JiraError::Kind::notConfigured},
             {{"https://exa mple.atlassian.net", "a@b.c", "t"}, JiraError::Kind::badURL},
             {{"https://[::1", "a@b.c", "t"}, JiraError::Kind::badURL},
             // The token never travels unencrypted to another machine.
             {{"http://example.atlassian.net", "a@b.c", "t"}, JiraError::Kind::network},
         }) {
        JiraError error = failure(jira, [&] { JiraClient{c.config}.request("GET", "/rest/api/3/myself"); });
        EXPECT_EQ(error.kind(), c.kind) << c.config.baseURL;
    }
    EXPECT_TRUE(jira.requests().empty());
    EXPECT_NE(std::string(failure(jira,
                                  [&] {
                                      JiraClient{{"http://example.atlassian.net", "a", "t"}}.myself();
                                  })
                              .what())
                  .find("use https://"),
              std::string::npos);
    // Loopback stays allowed for local servers; blanks and trailing slashes around the address are dropped.
    JiraClient local{
        JiraConfig{"  http://localhost:" + std::to_string(jira.port()) + "//", jira.email(), jira.token()}};
    EXPECT_EQ(local.myself().accountId, jira.accountId());
}

TEST(JiraClientRequest, AnswersBecomeHttpNetworkOrDecodingErrors)
{
    FakeJira jira;
    const std::string longBody(1000, 'z');
    struct Case
    {
        FakeReply reply;
        JiraError::Kind kind;
        std::string text;   // what() starts so
        std::string body{}; // the body kept, when it matters
    };
    const std::vector<Case> cases{
        {{502, longBody, "text/html"},
         JiraError::Kind::http,
         "Jira returned HTTP 502. " + std::string(300, 'z'),
         longBody},
        {{403, R"({"errorMessages":["No access."]})"},
         JiraError::Kind::http,
         "Jira returned HTTP 403. Access denied \u2014 your account may lack permission."},
        // A body that is not UTF-8 keeps its readable part, without terminal controls.
        {{502, "Bad \xff\xfe \x1b[31mproxy", "text/plain"},
         JiraError::Kind::http,
         "Jira returned HTTP 502. Bad \uFFFD\uFFFD \uFFFD[31mproxy",
         "Bad \uFFFD\uFFFD \uFFFD[31mproxy"},
        {{200, std::string((32 << 20) + 1, ' ')},
         JiraError::Kind::network,
         "Network error: The response is larger than the limit of 33554432 bytes."},
        {{302, "", "text/plain", {{"Location", "http://example.com/steal"}}},
         JiraError::Kind::network,
         "Network error: "},
        {{200, "<html>"}, JiraError::Kind::decoding, "Could not read Jira's response: "},
        {{200, R"({"accountId":7})"}, JiraError::Kind::decoding, "Could not read Jira's response: accountId: "},
        {{200, std::string(600, '[') + std::string(600, ']')},
         JiraError::Kind::decoding,
         "Could not read Jira's response: "},
    };
    for (const Case& c : cases) {
        jira.setRoute("GET", "/rest/api/3/myself", [reply = c.reply](const LoggedRequest&) { return reply; });
        JiraError error = failure(jira, [&] { clientFor(jira).myself(); });
        EXPECT_EQ(error.kind(), c.kind) << c.text;
        EXPECT_TRUE(std::string(error.what()).starts_with(c.text)) << error.what();
        if (!c.body.empty()) {
            EXPECT_EQ(error.body(), c.body) << c.text;
        }
    }
    FakeJira tls(FakeJira::Options{.https = true});
    JiraError selfSigned = failure(tls, [&] { clientFor(tls).myself(); });
    EXPECT_TRUE(std::string(selfSigned.what()).starts_with("Network error: ")) << selfSigned.what();
    EXPECT_TRUE(tls.requests().empty());
}

TEST(JiraClientRequest, RejectedCredentialsAlwaysReadAs401)
{
    FakeJira jira;
    JiraClient wrong = clientFor(jira, "revoked-token");
    EXPECT_EQ(failure(jira, [&] { wrong.myself(); }).body(), "Client must be authenticated to access this resource.");
    // Jira answers the search as the anonymous user (no issues) plus a login-reason header.
    EXPECT_EQ(failure(jira, [&] { wrong.search("assignee = currentUser() ORDER BY updated DESC", 10); }).status(), 401);
    EXPECT_EQ(jira.requests("POST", "/rest/api/3/search").size(), 0u) << "no fallback after a disguised 401";
    JiraClient noEmail{JiraConfig{jira.baseUrl(), " ", jira.token()}};
    EXPECT_EQ(failure(jira, [&] { noEmail.myself(); }).status(), 401) << "a blank e-mail counts as present";
}

// The idle time-out is the transport's (http_test.cpp); the client's part is that a cancelled search stops.
TEST(JiraClientRequest, CancellationEndsTheSearchAsANetworkError)
{
    FakeJira jira;
    jira.setDelay(60s);
    std::atomic<bool> cancel = false;
    auto pending = std::async(std::launch::async, [&] {
        return failure(jira, [&] { clientFor(jira).search("assignee = currentUser() ORDER BY updated", 10, &cancel); });
    });
    ASSERT_TRUE(jira.waitForRequests(1));
    cancel = true;
    EXPECT_STREQ(pending.get().what(), "Network error: The request was cancelled.");
    EXPECT_EQ(jira.requests().size(), 1u) << "a cancelled search neither pages on nor falls back";
}
