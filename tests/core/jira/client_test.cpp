// The client's request routine against the fake Jira Cloud: headers, failures and the safety rules. The texts
// the tools show for 401, 404, 429 and 500 are the MCP tools' scenes'.

#include <future>

#include <gtest/gtest.h>

#include "core/jira/client.h"
#include "fake_jira.h"
#include "test_data.h"

using namespace taskbell;
using namespace taskbell::test;
using namespace std::chrono_literals;

namespace {

const Json kCases = testData("jira/client_answers.json");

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

JiraError::Kind kindOf(const Json& name)
{
    const std::map<std::string, JiraError::Kind> kinds{{"notConfigured", JiraError::Kind::notConfigured},
                                                       {"badURL", JiraError::Kind::badURL},
                                                       {"network", JiraError::Kind::network},
                                                       {"http", JiraError::Kind::http},
                                                       {"decoding", JiraError::Kind::decoding}};
    return kinds.at(name);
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
    for (const Json& row : kCases.at("refusedConfigs")) {
        JiraConfig config{fillIn(row[0], "{site}", jira.baseUrl()), row[1], row[2]};
        JiraError error = failure(jira, [&] { JiraClient{config}.request("GET", "/rest/api/3/myself"); });
        EXPECT_EQ(error.kind(), kindOf(row[3])) << row;
    }
    EXPECT_TRUE(jira.requests().empty());
    std::string plain = failure(jira, [] { JiraClient{{"http://example.atlassian.net", "a", "t"}}.myself(); }).what();
    EXPECT_NE(plain.find("use https://"), std::string::npos) << plain;
    // Loopback stays allowed for local servers; blanks and trailing slashes around the address are dropped.
    JiraClient local{
        JiraConfig{"  http://localhost:" + std::to_string(jira.port()) + "//", jira.email(), jira.token()}};
    EXPECT_EQ(local.myself().accountId, jira.accountId());
}

TEST(JiraClientRequest, AnswersBecomeHttpNetworkOrDecodingErrors)
{
    FakeJira jira;
    for (const Json& row : kCases.at("answers")) {
        const Json& reply = row["reply"];
        FakeReply answer{reply[0], withBytes(textOf(reply[1]))};
        if (reply.size() > 2) {
            answer.contentType = reply[2];
        }
        const Json headers = reply.size() > 3 ? reply[3] : Json::object();
        for (const auto& [name, value] : headers.items()) {
            answer.headers.emplace_back(name, value);
        }
        jira.setRoute("GET", "/rest/api/3/myself", [answer](const LoggedRequest&) { return answer; });
        JiraError error = failure(jira, [&] { clientFor(jira).myself(); });
        EXPECT_EQ(error.kind(), kindOf(row["kind"])) << row["starts"];
        EXPECT_TRUE(std::string(error.what()).starts_with(textOf(row["starts"]))) << error.what();
        if (row.contains("body")) {
            EXPECT_EQ(error.body(), textOf(row["body"])) << row["starts"];
        }
    }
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
