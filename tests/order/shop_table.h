// What the order files hold for the test shop (tests/order/fixtures/SHOP.DBF): the fixed
// rules, the field lines of its records and the amount lines, written out by hand.
#pragma once

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

namespace shop_table {

// A file of tests/order/fixtures, whole.
inline std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(VENDRIX_SOURCE_DIR) + "/tests/order/fixtures/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline const std::string Title =
    "<<<<<<<<<<<<<<<<<<<<<<<<<< Online Shopping Log >>>>>>>>>>>>>>>>>>>>>>>>>>";
inline const std::string Product =
    "*----------------------------- Product Data -----------------------------*";
inline const std::string End =
    "*---------------------------------- END ---------------------------------*";

// The example order form: a text line, a phone number, a comment, a stop for ENTER and a number.
const char* const ExampleControlFile = "!\r\n30\r\nYOUR FULL NAME\r\n"
                                       "#\r\nDAY PHONE\r\n"
                                       "*\r\nORDERS SHIP WITHIN TWO DAYS\r\n"
                                       "^\r\n"
                                       "$\r\n5\r\nZIP CODE\r\n";

inline std::string Lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

// The caller's block that opens an order taken at the tests' clock (Tuesday 5 March 2024,
// 14:05) in a call without a drop file.
inline const std::string CallerBlock =
    Lines({"Order Taken : Tuesday 3-5-2024 : 14:5", "BBS Users Name .... : ?",
           "BBS Users Real Name : ?"});

// The field lines of a record (1 to 3), names with their NULs, texts with their padding.
inline std::string ShopFields(int record) {
    const char* const texts[3][5] = {
        {"MODEMS    ", "A1234567", "14.4K Fax Modem     ", "   99.95", "  5.00"},
        {"CABLES    ", "A12     ", "Serial Cable        ", "   12.50", "  1.25"},
        {"DISKS     ", "B-77    ", "Box Of Disks        ", "    5.00", "  0.00"},
    };
    const std::string names[5] = {
        std::string("CATAGORY\0\0\0", 11), std::string("SKU_NUMBER\0", 11),
        std::string("DESCRIPT\0\0\0", 11), std::string("PRICE\0\0\0\0\0\0", 11),
        std::string("SHIPPING\0\0\0", 11)};
    std::string out;
    for (int i = 0; i < 5; ++i)
        out += names[i] + " --- " + texts[record - 1][i] + "\r\n";
    return out;
}

// The one-space line and the six amount lines, values as written.
inline std::string Amounts(const std::string& price, const std::string& shipping,
                           const std::string& quantity, const std::string& priceTotal,
                           const std::string& shippingTotal, const std::string& total) {
    return Lines({" ", "       PRICE PER UNIT: " + price, "         S/H PER UNIT: " + shipping,
                  "             QUANTITY: " + quantity, "TOTAL PRICE FOR ITEMS: " + priceTotal,
                  "  TOTAL S/H FOR ITEMS: " + shippingTotal, "          TOTAL PRICE: " + total});
}

} // namespace shop_table
