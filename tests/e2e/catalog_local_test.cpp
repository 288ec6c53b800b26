// The sysop's own visit on the local console (/L): the same screens as a caller's, lines
// typed with the console's editing, and a local key stopping a search.
#include "catalog_session.h"

using namespace catalog_e2e;

TEST(CatalogLocal, SameBytesAsOverTheLine) {
    std::string seen[2];
    for (bool overLine : {true, false}) {
        CatalogVisit v({"shop"}, true, overLine);
        std::size_t m = v.Mark();
        ASSERT_TRUE(v.Pick('a')) << v.Describe();
        v.ExpectExchange("a", ViewerPrompt);
        v.ExpectExchange("-", ViewerPrompt);
        v.ExpectExchange("q", MenuPrompt);
        v.Settle();
        seen[overLine ? 0 : 1] = v.Since(m);
        EXPECT_NE(v.Screen().find("Enter Your Choice [A,B,C,D,Q]:"), std::string::npos)
            << v.Describe();
    }
    EXPECT_EQ(seen[1], seen[0]);
}

TEST(CatalogLocal, LinesAndKeysFromTheConsole) {
    CatalogVisit v({"thirty", "long"}, false, false);
    ASSERT_TRUE(v.Pick('a')) << v.Describe();
    v.ExpectExchange("a", ViewerPrompt);
    v.ExpectExchange("r", ": ");
    v.ExpectExchange(" 12\r", ViewerPrompt);
    EXPECT_NE(v.Screen().find("Record #12 of 30"), std::string::npos) << v.Describe();
    v.ExpectExchange("r", ": ");
    v.ExpectExchange("12 \r", EnterPrompt);
    EXPECT_NE(v.Screen().find("No Such Record! Please Try Again!"), std::string::npos);
    v.ExpectExchange("x", ViewerPrompt);
    v.ExpectExchange("q", MenuPrompt);
    v.ExpectExchange("q", " SELECT: ");

    ASSERT_TRUE(v.Pick('b')) << v.Describe();
    v.ExpectExchange("b", KeywordPrompt);
    std::size_t m = v.Mark();
    v.Type("nowhere\r");
    v.TypeWhileTheOutputIsFull("k");
    ASSERT_TRUE(v.Wait("Search ABORTED By User!", m, 10000)) << v.Describe();
    ASSERT_TRUE(v.Wait(EnterPrompt, m)) << v.Describe();
    EXPECT_EQ(v.Since(m).find("Record #4000 of 4000"), std::string::npos);
    v.ExpectExchange("x", MenuPrompt);
    v.ExpectExchange("q", " SELECT: ");
}
