// Several nodes of one board take orders into the same order file at the same moment: every
// entry arrives whole and contiguous, none is lost.
#include "order_session.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace order_e2e;

namespace {
constexpr int Nodes = 8;
constexpr int DialoguesPerNode = 3;

// Changes ASCII letters only, whatever the locale: 'a' is 97 and 'A' is 65, hence the 32.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

} // namespace

TEST(OrderNodes, EightNodesOrderIntoOneFileAtOnce) {
    ScratchDir shop;
    shop.Write("SHOP.DBF", ReadFixture("SHOP.DBF"));
    shop.Write("SHOP.CTL", "!\r\n20\r\nYOUR NAME\r\n");
    // Node n sits at index n - 1. The pointers keep each call at a fixed address while the vector
    // grows.
    std::vector<std::unique_ptr<OrderCall>> calls;
    for (int n = 1; n <= Nodes; ++n)
        calls.push_back(std::make_unique<OrderCall>(&shop, CallOptions{}));
    // Makes a key function that ignores the node number. The inner lambda copies k, because the
    // string passed in is gone once same() returns.
    auto same = [](const std::string& k) { return [k](int) { return k; }; };

    for (auto& c : calls)
        ASSERT_TRUE(c->Wait("Select ANSI Color? [Y/N] ", 0)) << c->Describe();
    ASSERT_TRUE(ExpectAllStep(calls, same("n"), " SELECT: "));
    ASSERT_TRUE(ExpectAllStep(calls, same("A"), "]: "));
    for (int d = 1; d <= DialoguesPerNode; ++d) {
        ASSERT_TRUE(ExpectAllStep(calls, same("!"), Confirm));
        // The form is asked only in a call's first dialogue; later ones go straight from the
        // confirmation to the SKU.
        if (d == 1) {
            ASSERT_TRUE(ExpectAllStep(calls, same("y"), std::string(20, '_')));
            ASSERT_TRUE(ExpectAllStep(
                calls, [](int n) { return "node" + std::to_string(n) + "\r"; }, Confirm));
        }
        ASSERT_TRUE(ExpectAllStep(calls, same("y"), "(ENTER=Abort): "));
        ASSERT_TRUE(ExpectAllStep(calls, same("b-77\r"), "? [Y/N]: "));
        ASSERT_TRUE(ExpectAllStep(calls, same("y"), "Order?: "));
        // The quantity marks the entry: node 3 orders 23 pieces in its second dialogue. No two of
        // the 24 entries are alike, so a lost or doubled one shows up.
        ASSERT_TRUE(ExpectAllStep(
            calls, [d](int n) { return std::to_string(10 * d + n) + "\r"; }, Confirm));
        ASSERT_TRUE(ExpectAllStep(calls, same("y"), "ENTER"));
        // All eight entries go to the file now, within a moment of one another.
        ASSERT_TRUE(ExpectAllStep(calls, same("\r"), "$,Q"));
    }

    // Cut the file at its end rules: each piece must be one node's entry, whole.
    const std::string ord = shop.Read("SHOP.ord");
    const std::string upperPath = Upper(shop.File("SHOP"));
    std::vector<std::string> entries;
    const std::string endLine = End + "\r\n";
    std::size_t start = 0;
    // Each piece runs from start through its end rule, and the next search begins just behind it.
    // Entries that were mixed together would give pieces that match no expected entry.
    for (std::size_t at = ord.find(endLine); at != std::string::npos;
         at = ord.find(endLine, start)) {
        entries.push_back(ord.substr(start, at + endLine.size() - start));
        start = at + endLine.size();
    }
    EXPECT_EQ(start, ord.size()) << "a piece after the last end rule";
    // 8 nodes x 3 dialogues = 24. It must be an ASSERT, since the loop below indexes expected by
    // the size of got.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(Nodes * DialoguesPerNode)) << ord;
    std::vector<std::string> expected;
    for (int n = 1; n <= Nodes; ++n)
        for (int d = 1; d <= DialoguesPerNode; ++d)
            expected.push_back(ExpectedNodeEntry(upperPath, n, 10 * d + n));
    std::vector<std::string> got = entries;
    // The order in the file depends on which node wrote first, so both lists are sorted before
    // they are compared.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Escaped(got[i]), Escaped(expected[i]));
    // Each node's own log holds its three orders.
    for (int n = 1; n <= Nodes; ++n) {
        std::string log = calls[static_cast<std::size_t>(n) - 1]->dir.Read("Shopper.Dat");
        // A prefix test: the log must begin with the title, the empty line and this node's own
        // name.
        EXPECT_EQ(log.rfind(Lines({Title, "", "YOUR NAME - NODE" + std::to_string(n)}), 0), 0u);
        // Three heading lines and 14 lines for each order: 3 + 3 x 14 = 45.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3 + DialoguesPerNode * 14);
    }
}
