/*
 * Makes libcurl refuse a transfer and checks how the refusal reaches the callback given to add:
 * not during the call itself, but once, with an error code, when the run loop next runs.
 */
#include "platform/net/CurlMulti.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/foundation/RunLoop.h"

namespace {

TEST(CurlMultiTest, ATransferLibcurlRefusesEndsWithAFailureOnALaterTurn) {
    auto& multi = net::CurlMulti::shared();
    auto& loop = foundation::RunLoop::main();
    // libcurl refuses an easy handle that another multi handle already holds.
    CURLM* other = curl_multi_init();
    for (bool removedBeforeTheNextTurn : {false, true}) {
        SCOPED_TRACE(removedBeforeTheNextTurn ? "removed" : "left alone");
        CURL* easy = curl_easy_init();
        ASSERT_EQ(curl_multi_add_handle(other, easy), CURLM_OK);
        std::vector<std::optional<CURLcode>> reports;
        multi.add(easy, [&](std::optional<CURLcode> result) { reports.push_back(result); });
        EXPECT_TRUE(reports.empty());
        // Removing the handle must also withdraw the failure that is still waiting to be reported.
        if (removedBeforeTheNextTurn) multi.remove(easy);
        loop.runUntilIdle();
        if (removedBeforeTheNextTurn) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            ASSERT_TRUE(reports[0]);
            EXPECT_NE(*reports[0], CURLE_OK);
        }
        // The refused handle still belongs to the other multi handle, so it is detached there
        // before its cleanup.
        curl_multi_remove_handle(other, easy);
        curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(other);
}

}  // namespace
