#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/web/DomBindings.h"
#include "platform/web/JsString.h"
#include "tests/web/PeakMemory.h"

namespace {

using web::DomBindings;
using web::HtmlDocument;
using web::ScriptContext;

// A page's context with its document, recording what the page asks of the web view.
struct Page {
    std::shared_ptr<ScriptContext> context = ScriptContext::create();
    std::shared_ptr<HtmlDocument> document;
    std::shared_ptr<DomBindings> dom;
    std::vector<std::string> navigations;
    std::vector<std::string> clicks;
    int changes = 0;

    explicit Page(const std::string& html, const std::string& url = "http://portal.localhost:8510/index.php?s=a/b",
                  const std::string& agent = "TestAgent/1.0") {
        document = HtmlDocument::parse(html);
        DomBindings::Callbacks callbacks;
        callbacks.navigate = [this](const std::string& href) { navigations.push_back(href); };
        callbacks.click = [this](HtmlDocument::Node& element) {
            clicks.push_back(element.attribute("id").value_or(element.tag));
        };
        callbacks.contentChanged = [this] { ++changes; };
        auto parsed = net::URL::parse(url);
        dom = DomBindings::install(*context, document, parsed, agent, callbacks);
    }
    std::string eval(const std::string& script) { return context->evaluate(script).value_or("<threw>"); }
};

TEST(DomBindingsTest, DocumentTitleReadAndWritten) {
    Page page("<title> Portal  Page </title><p>x</p>");
    EXPECT_EQ(page.eval("document.title"), "Portal Page");
    page.eval("document.title = 'Changed'");
    EXPECT_EQ(page.document->title(), "Changed");
    EXPECT_EQ(page.eval("document.title"), "Changed");
}

TEST(DomBindingsTest, ElementsByIdReadAndChangeTheirText) {
    Page page("<p>当前用户: <span id=\"username\">未登录</span></p><a id=\"next\" href=\"step/2?x=1\">next</a>");
    EXPECT_EQ(page.eval("document.getElementById('username').textContent"), "未登录");
    EXPECT_EQ(page.eval("document.getElementById('username').tagName"), "SPAN");
    EXPECT_EQ(page.eval("document.getElementById('nothing')"), "null");
    EXPECT_EQ(page.eval("document.getElementById('username') === document.getElementById('username')"), "true");

    page.eval("document.getElementById('username').textContent = 'p1'");
    EXPECT_EQ(page.document->visibleText(), "当前用户: p1\nnext");
    EXPECT_EQ(page.changes, 1);
    page.eval("document.getElementById('username').innerText = 'p2'");
    EXPECT_EQ(page.eval("document.getElementById('username').textContent"), "p2");

    EXPECT_EQ(page.eval("document.getElementById('next').href"), "http://portal.localhost:8510/step/2?x=1");
    EXPECT_EQ(page.eval("document.getElementById('next').getAttribute('HREF')"), "step/2?x=1");
    struct Link {
        const char* href;
        const char* resolved;
    } links[] = {
        {"#top", "http://portal.localhost:8510/index.php?s=a/b#top"},
        {"", "http://portal.localhost:8510/index.php?s=a/b"},
        {"?s=c", "http://portal.localhost:8510/index.php?s=c"},
        {"//qxsdk.localhost:8510/sdk/xieyi.html", "http://qxsdk.localhost:8510/sdk/xieyi.html"},
    };
    for (const auto& link : links) {
        auto resolved = DomBindings::resolveLink(page.dom->url(), link.href);
        ASSERT_TRUE(resolved) << link.href;
        EXPECT_EQ(resolved->absoluteString(), link.resolved);
    }
    // On a page shown at a fragment, "#x" swaps the fragment and "" drops it.
    auto atFragment = net::URL::parse("http://portal.localhost:8510/index.php?s=a/b#old");
    ASSERT_TRUE(atFragment);
    EXPECT_EQ(DomBindings::resolveLink(atFragment, "#new")->absoluteString(),
              "http://portal.localhost:8510/index.php?s=a/b#new");
    EXPECT_EQ(DomBindings::resolveLink(atFragment, "")->absoluteString(),
              "http://portal.localhost:8510/index.php?s=a/b");
    EXPECT_EQ(page.eval("document.getElementById('next').getAttribute('title')"), "null");
}

TEST(DomBindingsTest, LocationNavigatorAndWindow) {
    Page page("<p>x</p>", "http://portal.localhost:8510/index.php?s=index/index/AppID/abc", "Mozilla/5.0 qxlum ios");
    struct Case {
        const char* script;
        const char* value;
    } cases[] = {
        {"location.href", "http://portal.localhost:8510/index.php?s=index/index/AppID/abc"},
        {"window.location.host", "portal.localhost:8510"},
        {"location.hostname", "portal.localhost"},
        {"location.pathname", "/index.php"},
        {"location.search", "?s=index/index/AppID/abc"},
        {"location.protocol", "http:"},
        {"'' + location", "http://portal.localhost:8510/index.php?s=index/index/AppID/abc"},
        {"document.location === location", "true"},
        {"navigator.userAgent", "Mozilla/5.0 qxlum ios"},
        {"window.navigator === navigator && window.document === document", "true"},
    };
    for (const auto& c : cases) EXPECT_EQ(page.eval(c.script), c.value) << c.script;

    Page blank("", "not a url");
    EXPECT_EQ(blank.eval("location.href + ' ' + location.host"), "about:blank ");
}

TEST(DomBindingsTest, AssigningLocationHrefAsksToNavigate) {
    Page page("<a id=\"go\" href=\"/x\">go</a>");
    page.eval("location.href = '/api.php?s=/user/findpass'");
    page.eval("document.getElementById('go').click()");
    EXPECT_EQ(page.navigations, (std::vector<std::string>{"/api.php?s=/user/findpass"}));
    EXPECT_EQ(page.clicks, (std::vector<std::string>{"go"}));

    // A page that is no longer shown drives nothing.
    page.dom->detach();
    page.eval("location.href = '/elsewhere'; document.getElementById('go').click();"
              "document.getElementById('go').textContent = 'z'");
    EXPECT_EQ(page.navigations.size(), 1u);
    EXPECT_EQ(page.clicks.size(), 1u);
    EXPECT_EQ(page.changes, 0);
}

TEST(DomBindingsTest, OnclickHandlerCompilesOnceAndBadOnesAreLogged) {
    Page page("<button id=\"b\" onclick=\"return this.id + '!'\">b</button>"
              "<button id=\"bad\" onclick=\"this is ( broken\">bad</button><p id=\"plain\">p</p>");
    auto* button = page.document->elementById("b");
    JSObjectRef handler = page.dom->onclickHandler(*button);
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(page.dom->onclickHandler(*button), handler);
    JSValueRef result = page.context->callFunction(handler, page.dom->wrap(*button));
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(JSValueIsString(page.context->jsContext(), result));

    foundation::LogCapture log;
    EXPECT_EQ(page.dom->onclickHandler(*page.document->elementById("bad")), nullptr);
    EXPECT_EQ(log.systemLines().size(), 1u);
    EXPECT_EQ(page.dom->onclickHandler(*page.document->elementById("plain")), nullptr);
}

TEST(DomBindingsTest, MisusedMethodsThrowInsteadOfCrashing) {
    Page page("<p id=\"a\">a</p>");
    EXPECT_EQ(page.eval("try { var f = document.getElementById; f('a'); 'no' } catch (e) { 'threw' }"), "threw");
    EXPECT_EQ(page.eval("var g = document.getElementById('a').getAttribute; String(g.call({}, 'id'))"),
              "undefined");
}

// A string longer than the bridge passes is refused before it is converted
// (the engine would widen it to two bytes a character, then to UTF-8): the
// script sees a RangeError, the title stays, the process stays within the
// page's limit and margin at its peak, and the next script answers.
TEST(DomBindingsTest, StringsTooLongForTheBridgeAreRefusedBeforeTheyAreCopied) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    constexpr std::size_t MiB = std::size_t{1} << 20;
    ScriptContext::setMemoryLimit(160 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    Page page("<title>Portal</title><p>x</p>");
    EXPECT_EQ(page.eval("document.title = 'a'.repeat(" + std::to_string(web::JsString::MaxBridgeUnits) +
                        "); document.title.length"),
              std::to_string(web::JsString::MaxBridgeUnits));
    EXPECT_EQ(page.eval("document.title = 'Portal'"), "Portal");
    const std::size_t before = webtest::resetPeak();
    EXPECT_EQ(page.eval("try { document.title = 'a'.repeat(1e8); 'set' } catch (e) { e.name }"), "RangeError");
    EXPECT_LE(webtest::peakBytes(), before + 160 * MiB + ScriptContext::MemoryMargin)
        << (webtest::peakBytes() - before) / MiB << " MiB";
    EXPECT_EQ(page.document->title(), "Portal");
    EXPECT_EQ(page.eval("6 * 7"), "42");
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// Text replaced by a script is freed with the nodes that held it, and the
// page is no longer charged for it: many rewrites of a long text leave the
// page's later scripts running. An element taken out of the tree whose
// script object the page kept answers nothing, and taps on it do nothing.
TEST(DomBindingsTest, NodesTakenOutOfTheTreeAreFreed) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    constexpr std::size_t MiB = std::size_t{1} << 20;
    ScriptContext::setMemoryLimit(64 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    Page page("<div id=\"outer\"><p id=\"inner\" onclick=\"clicked = 1\">old</p><b>more</b></div><p id=\"log\">x</p>");
    EXPECT_EQ(page.eval("var inner = document.getElementById('inner'); var outer = document.getElementById('outer');"
                        "var big = 'y'.repeat(1024 * 1024);"
                        "for (var i = 0; i < 160; i++) { outer.textContent = big + i; outer.textContent = 'x'; }"
                        "outer.textContent"),
              "x");
    EXPECT_EQ(HtmlDocument::textBytes(page.document->root()), 2u);
    EXPECT_EQ(page.eval("6 * 7"), "42");
    EXPECT_EQ(page.eval("String(inner.textContent) + ' ' + String(inner.id) + ' ' + "
                        "String(document.getElementById('inner'))"),
              "undefined undefined null");
    EXPECT_EQ(page.eval("inner.click(); typeof clicked"), "undefined");
    EXPECT_TRUE(page.clicks.empty());
    EXPECT_EQ(page.eval("inner.textContent = 'back'; outer.textContent"), "x");
    EXPECT_EQ(page.document->visibleText(), "x\nx");
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

// The text of an element is measured before it is joined: longer than the
// bridge passes, it is a RangeError, and nothing of that length is made;
// what the page shows is cut at the bound of a join.
TEST(DomBindingsTest, JoinsOverTheTreeAreBoundedAtTheirEntry) {
    const std::size_t memoryLimit = ScriptContext::memoryLimit();
    const double timeLimit = ScriptContext::executionTimeLimit();
    constexpr std::size_t MiB = std::size_t{1} << 20;
    ScriptContext::setMemoryLimit(256 * MiB);
    ScriptContext::setExecutionTimeLimit(60);
    Page page("<div id=\"all\"><p id=\"a\">a</p><p id=\"b\">b</p><p id=\"c\">c</p><p id=\"d\">d</p></div>");
    const std::string units = std::to_string(web::JsString::MaxBridgeUnits);
    // Three children within the bound one by one, past it together.
    EXPECT_EQ(page.eval("var part = 'x'.repeat(" + units + " / 2 - 1);"
                        "['a', 'b'].forEach(function (id) { document.getElementById(id).textContent = part; });"
                        "document.getElementById('all').textContent.length"),
              units);
    page.eval("document.getElementById('c').textContent = part");
    const std::size_t before = webtest::resetPeak();
    EXPECT_EQ(page.eval("try { document.getElementById('all').textContent.length } catch (e) { e.name }"),
              "RangeError");
    // Joined, the text would take 12 MiB, and more as it is handed over.
    EXPECT_LE(webtest::peakBytes(), before + 4 * MiB) << (webtest::peakBytes() - before) / MiB << " MiB";
    // Wide characters: three bytes of UTF-8 each, one unit each.
    EXPECT_EQ(page.eval("document.getElementById('all').textContent = '\u4e00'.repeat(" + units +
                        "); document.getElementById('all').textContent.length"),
              units);
    // Past the bound of a join: what the page shows is cut there.
    Page wide("<p id=\"a\">a</p><p id=\"b\">b</p><p id=\"c\">c</p><p id=\"d\">d</p>");
    wide.eval("['a', 'b', 'c', 'd'].forEach(function (id) { document.getElementById(id).textContent = "
              "'w'.repeat(7 * 1024 * 1024); })");
    EXPECT_EQ(HtmlDocument::textBytes(wide.document->root()), 28 * MiB);
    EXPECT_EQ(wide.document->visibleText().size(), HtmlDocument::MaximumJoinBytes + 3);  // three line breaks
    EXPECT_EQ(wide.eval("6 * 7"), "42");
    ScriptContext::setMemoryLimit(memoryLimit);
    ScriptContext::setExecutionTimeLimit(timeLimit);
}

}  // namespace
