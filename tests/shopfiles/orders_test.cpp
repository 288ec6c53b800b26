// vendrix-admin orders on order files that the real door wrote during a call: every entry
// reads back as the caller typed it, one cut short by a hang-up included; and on a file
// holding NULs and a Ctrl-Z, with the CSV read back by Python's csv module.
#include "../admin/admin_run.h"
#include "../e2e/order_session.h"

using namespace order_e2e;
using namespace admin_test;

namespace {
// The end of the prompt for an SKU, which each of the four entries in the call below waits for.
const std::string SkuPrompt = "(ENTER=Abort): ";
// Follows an SKU that the door can offer; the unknown SKU "nothing" gets the ENTER pause instead.
const std::string OrderItem = "? [Y/N]: ";

// One call leaves four entries with different ends: b-77 is ordered, "nothing" is not found, a12
// is declined with n, and a1 is still on offer when the line drops. Each step is an ASSERT because
// a reply sent at the wrong prompt would make the later steps meaningless.
TEST(Orders, ACallsOrderFileReadsBackAsTyped) {
    OrderCall call;
    ASSERT_TRUE(call.ExpectReady());
    ASSERT_TRUE(call.ExpectStep("y", std::string(20, '_')));
    ASSERT_TRUE(call.ExpectStep("jo smith\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("b-77\r", OrderItem));
    ASSERT_TRUE(call.ExpectStep("y", "How Many Would You Like To Order?: "));
    ASSERT_TRUE(call.ExpectStep("3\r", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", "ENTER"));
    ASSERT_TRUE(call.ExpectStep("\r", "]: "));
    // The name is not asked for again from here on, yet the JSON check below wants YOUR NAME as
    // the last answer of all four entries.
    ASSERT_TRUE(call.ExpectStep("!", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("nothing\r", "ENTER"));
    ASSERT_TRUE(call.ExpectStep("\r", "]: "));
    ASSERT_TRUE(call.ExpectStep("!", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("a12\r", OrderItem));
    ASSERT_TRUE(call.ExpectStep("n", "ENTER"));
    ASSERT_TRUE(call.ExpectStep("\r", "]: "));
    ASSERT_TRUE(call.ExpectStep("!", Confirm));
    ASSERT_TRUE(call.ExpectStep("y", SkuPrompt));
    ASSERT_TRUE(call.ExpectStep("a1\r", OrderItem));
    call.HangUp();
    // The order file is read only after the door has exited, so that nothing can be added to it
    // between this copy and the comparison at the end.
    call.door->WaitExit();
    const std::string before = call.dir.Read("SHOP.ord");

    // The name is given in lower case although the file was read as SHOP.ord, so the command has
    // to find it whatever its case.
    AdminResult json = RunAdmin(call.dir.Path(), {"orders", "--json", "shop.ord"});
    ASSERT_EQ(json.Exit, 0) << json.Err;
    call.dir.Write("orders.json", json.Out);
    // The stamp puts the month first, so 3-5-2024 must become 2024-03-05. Three of B-77 at 5.00
    // make the total of 15.0, while the raw fields keep their padding blanks.
    EXPECT_EQ(RunPython(call.dir.Path(),
                        "import json\n"
                        "e = json.load(open('orders.json'))\n"
                        "assert [x['outcome'] for x in e] == "
                        "['ordered', 'not found', 'declined', 'offered'], e\n"
                        "assert [x['complete'] for x in e] == [True, True, True, False], e\n"
                        "for x in e:\n"
                        "  assert x['stamp'] == 'Tuesday 3-5-2024 : 14:5' and x['date'] == "
                        "'2024-03-05', x\n"
                        "  assert x['answers'][-1] == {'question': 'YOUR NAME', 'answer': "
                        "'JO SMITH'}, x\n"
                        "f = {p['name']: p['value'] for p in e[0]['fields']}\n"
                        "assert f['SKU_NUMBER'] == 'B-77    ' and f['PRICE'] == '    5.00', f\n"
                        "assert e[0]['database'] == 'SHOP', e[0]\n"
                        "a = e[0]['amounts']\n"
                        "assert a['quantity'] == 3 and a['total_price'] == 15.0, a\n"
                        "assert e[2]['database'] == 'SHOP' and e[2]['fields'] == [], e[2]\n"),
              0)
        << call.dir.Read("script.out") << json.Out;
    EXPECT_EQ(call.dir.Read("SHOP.ord"), before); // read, never changed

    // The limit is one day after the stamp the entries share, so none is left.
    AdminResult since = RunAdmin(call.dir.Path(), {"orders", "--since", "2024-03-06", "SHOP.ord"});
    EXPECT_EQ(since.Out, "0 entries\n");
}

TEST(Orders, NulsCtrlZAndCsvForASpreadsheet) {
    ScratchDir dir;
    // The amounts agree with each other: 2 x 12.50 = 25.00, 2 x 1.25 = 2.50, together 27.50. The
    // file gets this entry twice, the second time cut just before QUANTITY, so that its unit price
    // is there and its quantity is not.
    std::string entry =
        CallerBlock + Lines({"YOUR NAME - O'BRIEN, \"PAT\"", Product, "DATABASE: SHOP"}) +
        ShopFields(2) +
        Amounts("     12.50", "      1.25", "       2", "     25.00", "      2.50", "     27.50") +
        Lines({End});
    // The second entry was cut short in its amounts; an editor left a Ctrl-Z at the end.
    dir.Write("SHOP.ORD", entry + entry.substr(0, entry.find("QUANTITY")) + "\x1A");
    AdminResult csv = RunAdmin(dir.Path(), {"orders", "--csv", "SHOP.ORD"});
    ASSERT_EQ(csv.Exit, 0) << csv.Err;
    dir.Write("orders.csv", csv.Out);
    // Opening with newline='' leaves the line ends to the csv module. An amount the short entry
    // never reached must come out as an empty cell, not as zero.
    EXPECT_EQ(RunPython(dir.Path(),
                        "import csv\n"
                        "rows = list(csv.DictReader(open('orders.csv', newline='')))\n"
                        "assert len(rows) == 2, rows\n"
                        "r = rows[0]\n"
                        "assert r['outcome'] == 'ordered' and r['complete'] == 'yes', r\n"
                        "assert r['sku'] == 'A12' and r['total_price'] == '27.50', r\n"
                        "assert r['answers'] == 'YOUR NAME=O\\'BRIEN, \"PAT\"', r\n"
                        "assert 'PRICE=   12.50' in r['fields'] and '\\0' not in r['fields'], r\n"
                        "assert rows[1]['complete'] == 'no' and rows[1]['outcome'] == "
                        "'ordering', rows[1]\n"
                        "assert rows[1]['price_per_unit'] == '12.50' and rows[1]['quantity'] == "
                        "'', rows[1]\n"),
              0)
        << dir.Read("script.out") << csv.Out;

    AdminResult text = RunAdmin(dir.Path(), {"orders", "SHOP.ORD"});
    EXPECT_NE(text.Out.find("Entry 2: Tuesday 3-5-2024 : 14:5, ordering, CUT SHORT"),
              std::string::npos)
        << text.Out;
    // A date not written year first is an error of the command line, exit 2; an order file that is
    // not there is exit 1.
    EXPECT_EQ(RunAdmin(dir.Path(), {"orders", "--since", "5-3-2024", "SHOP.ORD"}).Exit, 2);
    EXPECT_EQ(RunAdmin(dir.Path(), {"orders", "NONE.ORD"}).Exit, 1);
}
} // namespace
