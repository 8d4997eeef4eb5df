// Which link texts may reach the desktop's opener.
#include "core/WebLink.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The expected column states what the check must return, and the label is printed with a failing
// row, since the loops report nothing else that tells the rows apart.
struct Case {
    const char *what;
    const char *text;
    bool expected;
};

// The accepted rows show that the scheme is matched without regard to case and that a numeric host
// with a port will do. The refused port, 70000, lies above 65535, the highest TCP port.
TEST(WebLink, WebAddresses)
{
    const Case cases[] = {
        {"the site", "https://vyrcw.example.org/", true},
        {"download page", "https://vyrcw.example.org/download.html", true},
        {"plain http, upper case scheme", "HTTP://example.org", true},
        {"port and query", "http://127.0.0.1:8080/a?b=c", true},
        {"file path", "/usr/bin/xterm", false},
        {"file url", "file:///etc/passwd", false},
        {"program name", "xterm", false},
        {"other scheme", "javascript:alert(1)", false},
        {"user info", "http://user@evil.example/", false},
        {"blank in path", "http://example.org/a b", false},
        {"empty host", "https:///x", false},
        {"port out of range", "http://example.org:70000/", false},
        {"control character", "http://example.org/\n", false},
        {"quote", "http://example.org/\"x", false},
    };
    // EXPECT_EQ rather than ASSERT_EQ lets the loop go on after a failing row, so one run shows
    // all the wrong answers.
    for (const Case &c : cases)
        EXPECT_EQ(IsWebAddress(c.text), c.expected) << c.what;
}

// An accepted address ends up behind "mailto:", where '?' and '&' begin header fields and '%'
// begins an escape. That is why these characters are refused here although mail syntax itself
// allows them in a local part.
TEST(WebLink, MailAddresses)
{
    const Case cases[] = {
        {"the contact", "vyrcw@example.org", true},
        {"plus and dots", "first.last+cw@mail.example.org", true},
        {"header injection", "a@b.org?attach=/etc/passwd", false},
        {"second field", "a@b.org&cc=c@d.org", false},
        {"percent escape", "a%40b@c.org", false},
        {"blank", "a b@c.org", false},
        {"no domain dot", "a@localhost", false},
        {"two at signs", "a@b@c.org", false},
        {"empty local part", "@c.org", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsMailAddress(c.text), c.expected) << c.what;
}

TEST(WebLink, PlainHosts)
{
    // 254 letters without a dot exceed both the 253 characters of a DNS name and the 63 of one
    // label. The string is a named variable because its row keeps just the c_str() pointer, which
    // must stay valid through the loop.
    const std::string tooLong(254, 'a');
    const Case cases[] = {
        {"name", "vyrcw.example.org", true},
        {"single label", "localhost", true},
        {"IPv4", "127.0.0.1", true},
        {"IPv4 part too big", "127.0.0.256", false},
        {"IPv4 short", "127.0.1", false},
        {"port", "example.org:80", false},
        {"user", "a@example.org", false},
        {"path", "example.org/x", false},
        {"leading dash", "-a.org", false},
        {"empty label", "a..org", false},
        {"empty", "", false},
        {"too long", tooLong.c_str(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPlainHost(c.text), c.expected) << c.what;
}

} // namespace
