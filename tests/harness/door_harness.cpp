// End-to-end harness for the vendrix binary.
#include "door_harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iconv.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#ifndef VENDRIX_BINARY_PATH
// A relative default resolves against the directory the tests start in. DoorProcess makes it
// absolute, since its child changes to the scratch directory before the exec.
#define VENDRIX_BINARY_PATH "build/vendrix"
#endif

// A code is a colour 30..37 plus 50 for each step of plain, bold, blink, bold and blink.
std::string Sgr(ColorCode code) {
    // Code 81 gives step 1 and colour 31, hence ESC [00;01;31m. Code 185 gives step 3 and colour
    // 35, hence ESC [01;05;35m. Four steps exist, so a code must lie between 30 and 229 to stay
    // inside the table.
    static const char* const attributes[] = {"00;", "00;01;", "00;05;", "01;05;"};
    const int step = (code - 30) / 50;
    const int colour = 30 + (code - 30) % 50;
    return std::string("\x1b[") + attributes[step] + std::to_string(colour) + "m";
}

std::string VendrixBinary() {
    const char* over = std::getenv("VENDRIX_TEST_BINARY");
    return over ? over : VENDRIX_BINARY_PATH;
}

namespace {
pid_t SharedCopyOwner = 0;
// Held at namespace scope because an atexit handler takes no arguments.
std::string SharedCopyDir;

void RemoveSharedCopy() {
    // Forked children (death tests) that exit leave the copy to the process that made it.
    if (getpid() != SharedCopyOwner) return;
    std::error_code ec;
    std::filesystem::remove_all(SharedCopyDir, ec);
}

// The binary that a door run as another user starts: a copy in a directory that every user
// may enter, made once per test process, since the build tree may lie where only its owner
// may go (a clone under /root). Empty when the copy cannot be made.
const std::string& BinaryForOtherUsers() {
    // The lambda runs once and its result is kept, a failure included: after one empty answer,
    // later calls in this process return empty too.
    static const std::string path = [] {
        std::string base = std::filesystem::temp_directory_path().string() + "/vendrix-bin-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) return std::string();
        SharedCopyOwner = getpid();
        SharedCopyDir = name.data();
        // Registered before the copy is made, so the directory also goes when the copy fails.
        std::atexit(RemoveSharedCopy);
        std::string copy = SharedCopyDir + "/vendrix";
        std::error_code ec;
        std::filesystem::copy_file(std::filesystem::absolute(VendrixBinary()), copy, ec);
        // mkdtemp creates the directory with mode 0700, which would keep other users out; chmod,
        // unlike a creation mode, is not trimmed by the umask.
        if (ec || chmod(SharedCopyDir.c_str(), 0755) != 0 || chmod(copy.c_str(), 0755) != 0)
            return std::string();
        return copy;
    }();
    return path;
}
} // namespace

// Returns an empty string when a door can run as that user, otherwise the reason it cannot. A
// forked child really becomes the user and reports by exit code, since the test process could not
// change back afterwards. Without root the answer is empty, because DoorProcess then ignores
// RunAsUid.
std::string WhyDoorCannotRunAs(int uid) {
    if (geteuid() != 0) return "";
    // Called before the fork, so the copy belongs to this process and is the one DoorProcess will
    // start later.
    const std::string& binary = BinaryForOtherUsers();
    if (binary.empty()) return "no copy of the door could be made in the temporary directory";
    std::string scratch = std::filesystem::temp_directory_path().string();
    pid_t child = fork();
    if (child == 0) {
        auto id = static_cast<uid_t>(uid);
        // The order matters: once setuid has given up root, the groups and the gid can no longer
        // be changed.
        if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(1);
        // access tests the real user id, which setuid called by root has changed along with the
        // effective one.
        if (access(binary.c_str(), X_OK) != 0) _exit(2);
        if (access(scratch.c_str(), X_OK) != 0) _exit(3);
        // _exit skips the atexit handlers and the stdio buffers inherited from the test process.
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return "no process could be started to try";
    std::string user = "user " + std::to_string(uid);
    switch (WEXITSTATUS(status)) {
    case 0:
        return "";
    case 1:
        return "root may not change to " + user + " here";
    case 2:
        return user + " cannot run " + binary;
    default:
        return user + " cannot enter " + scratch;
    }
}

// Counts overlapping matches, since each search resumes one byte after the last hit: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Feeds every file of the corpus directory to the target and returns how many there were, so a
// caller can tell an empty corpus from a replayed one.
int ReplayCorpus(const std::string& corpus, int (*target)(const std::uint8_t*, std::size_t)) {
    std::vector<std::filesystem::path> files;
    for (auto& entry :
         std::filesystem::directory_iterator(std::string(VENDRIX_SOURCE_DIR) + "/fuzz/" + corpus))
        files.push_back(entry.path());
    // Directory order is unspecified; sorting makes each replay run in the same order.
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    return static_cast<int>(files.size());
}

// ---------------------------------------------------------------------------------------------

ScratchDir::ScratchDir() {
    std::string base = std::filesystem::temp_directory_path().string() + "/vendrix-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer that ends in a
    // null.
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path_ = name.data();
}

// Permissions are added during the walk: the iterator enters a directory only after the loop body
// has run for it, so a directory closed by a test is opened before its contents are read.
ScratchDir::~ScratchDir() {
    std::error_code ec;
    // Files made read-only by a test must still go.
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

// Creates or replaces a file, making missing parent directories, and leaves it with the given
// mode.
void ScratchDir::Write(const std::string& name, const std::string& content, int mode) const {
    std::string p = File(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    // Lets a file that an earlier Write left read-only be opened again. For a new file the call
    // fails and nothing depends on it.
    chmod(p.c_str(), 0644);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    // The mode comes last, after the close, so a read-only mode does not stand in the way of
    // writing the content.
    chmod(p.c_str(), static_cast<mode_t>(mode));
}

// A missing file reads as an empty string, the same as an empty file; Exists tells the two apart.
std::string ScratchDir::Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ScratchDir::Exists(const std::string& name) const {
    return std::filesystem::exists(File(name));
}

void ScratchDir::MakeDir(const std::string& name) const {
    std::filesystem::create_directories(File(name));
}

// ---------------------------------------------------------------------------------------------

std::string ScratchDir::Listing(const std::string& sub) const {
    // Names are cut to start after path_ and its slash, and sorted, so listings taken at different
    // times or from different scratch directories compare as plain strings.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(File(sub)))
        names.push_back(e.path().string().substr(path_.size() + 1));
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names)
        listing += name + " " + Escaped(Read(name)) + "\n";
    return listing;
}

// Makes bytes readable in failure messages: ESC becomes \x1B, a backslash is doubled so it cannot
// be taken for an escape, and a line feed shows as \n followed by a real line break.
std::string Escaped(const std::string& bytes) {
    std::string out;
    char buf[8];
    // The unsigned type matters: as signed values, bytes from 0x80 up would be negative and print
    // as more than two hex digits.
    for (unsigned char c : bytes) {
        if (c == '\n') {
            out += "\\n\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c < 32 || c > 126) {
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Translates code page 437 text to UTF-8. Without a converter on the system the bytes come back
// unchanged.
std::string Cp437ToUtf8Text(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return bytes;
    std::string out;
    std::vector<char> in(bytes.begin(), bytes.end());
    char* inp = in.data();
    size_t inleft = in.size();
    // A code page 437 character takes at most three bytes in UTF-8, so four for each input byte
    // leaves room to spare.
    std::vector<char> buf(bytes.size() * 4 + 16);
    char* outp = buf.data();
    size_t outleft = buf.size();
    while (inleft > 0) {
        // iconv moves the pointers and counts past what it has converted, so after an error inp
        // stands on the byte it refused. That byte becomes a question mark and the loop goes on
        // behind it.
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG) break;
            *outp++ = '?';
            --outleft;
            ++inp;
            --inleft;
        }
    }
    iconv_close(cd);
    return std::string(buf.data(), static_cast<size_t>(outp - buf.data()));
}

// ---------------------------------------------------------------------------------------------

VtScreen::VtScreen(int rows, int columns, bool utf8) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, utf8 ? 1 : 0);
    VTermScreen* screen = vterm_obtain_screen(vt_);
    // The hard reset puts the screen into its starting state before any bytes are fed.
    vterm_screen_reset(screen, 1);
}

VtScreen::~VtScreen() {
    // The screen and state objects obtained from the terminal belong to it and go with it.
    vterm_free(vt_);
}

void VtScreen::Feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

namespace {
// Encodes one code point of up to 16 bits. U+2550 gives E2 95 90: 2 from the top four bits, 0x15
// from the middle six and 0x10 from the low six. Larger code points do not fit these three forms.
std::string Utf8Of(std::uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}
} // namespace

std::string VtScreen::Row(int row) const {
    VTermScreen* screen = vterm_obtain_screen(vt_);
    std::string out;
    for (int col = 0; col < columns_; ++col) {
        VTermScreenCell cell;
        VTermPos pos = {row, col};
        if (!vterm_screen_get_cell(screen, pos, &cell)) break;
        // A cell that was never written, or was erased, holds no character and counts as a blank,
        // so columns keep their place.
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        // A cell can hold a base character followed by combining ones; the list ends at the first
        // zero.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            out += Utf8Of(cell.chars[i]);
    }
    // Trailing blanks go, so a row compares equal whether its end was filled with spaces or left
    // untouched.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

std::string VtScreen::Text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r)
        out += Row(r) + "\n";
    return out;
}

int VtScreen::CursorRow() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row;
}

int VtScreen::CursorColumn() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col;
}

// Returns the palette index, -1 for the terminal's default colour and -2 for a direct RGB colour.
// The default is tested first because libvterm marks it with a flag that can accompany either kind
// of colour.
int VtScreen::ForegroundAt(int row, int column) const {
    VTermScreenCell cell;
    VTermPos pos = {row, column};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
    if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&cell.fg)) return cell.fg.indexed.idx;
    return -2;
}

namespace {

// Accepts digits and semicolons up to 64 characters, and also an empty list. A private sequence
// such as ESC [?25h fails here, and FeedAsPcConsole then drops it whole.
bool OnlyNumbers(const std::string& params) {
    return params.size() <= 64 && params.find_first_not_of("0123456789;") == std::string::npos;
}

// Splits a parameter list at its semicolons, with -1 for an omitted number: "1;;5" gives 1, -1, 5.
// An empty list gives a single -1, so callers may read the first element unchecked.
std::vector<int> Numbers(const std::string& params) {
    std::vector<int> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = params.find(';', start);
        std::string piece = params.substr(start, semi == std::string::npos ? semi : semi - start);
        // Six digits keep stoi within the range of an int, however long the number was.
        out.push_back(piece.empty() ? -1 : std::stoi(piece.substr(0, 6)));
        if (semi == std::string::npos) return out;
        start = semi + 1;
    }
}
} // namespace

// Plays code page 437 bytes as a PC console would show them, translating each into what libvterm
// understands. The parser state lives in members, so a sequence split between two calls is still
// recognised. The glyphs are fed as UTF-8, so the screen must have been created in UTF-8 mode.
void VtScreen::FeedAsPcConsole(const std::string& bytes) {
    // Built on first use and shared by all screens. Control codes without an action become
    // private-use characters, 0x01 for instance U+E001, so they take up a cell and stay
    // distinguishable; a null shows as a blank.
    static std::string glyphs[256];
    if (glyphs['A'].empty())
        for (int b = 0; b < 256; ++b)
            glyphs[b] = b == 0                  ? std::string(" ")
                        : b < 0x20 || b == 0x7F ? Utf8Of(0xE000u + static_cast<unsigned>(b))
                        : b < 0x80              ? std::string(1, static_cast<char>(b))
                                   : Cp437ToUtf8Text(std::string(1, static_cast<char>(b)));
    for (unsigned char c : bytes) {
        if (pcState_ == Escape) {
            // An ESC followed by anything but a bracket is swallowed together with that byte.
            pcState_ = c == '[' ? Sequence : Ground;
            pcParams_.clear();
            continue;
        }
        if (pcState_ == Sequence) {
            // Bytes outside 0x40 to 0x7E are collected as parameters; the first one inside ends
            // the sequence. For ESC [1;31m, "1;31" is collected and m is the final byte.
            if (c < 0x40 || c > 0x7E) {
                pcParams_ += static_cast<char>(c);
                continue;
            }
            pcState_ = Ground;
            if (!OnlyNumbers(pcParams_)) continue;
            std::vector<int> n = Numbers(pcParams_);
            // Omitted numbers stay omitted, so libvterm applies its own defaults: ESC [;5H is
            // passed on with ";5".
            if (std::string("HfABCD").find(static_cast<char>(c)) != std::string::npos) {
                std::string shown; // the numbers cut to six digits, which libvterm takes
                for (std::size_t i = 0; i < n.size(); ++i)
                    shown += (i ? ";" : "") + (n[i] < 0 ? "" : std::to_string(n[i]));
                Feed("\x1b[" + shown + static_cast<char>(c));
            } else if (c == 's') {
                pcSavedRow_ = CursorRow();
                pcSavedColumn_ = CursorColumn();
            } else if (c == 'u') {
                // The saved position counts from zero and the H sequence from one: row 2, column 6
                // is restored with ESC [3;7H.
                Feed("\x1b[" + std::to_string(pcSavedRow_ + 1) + ";" +
                     std::to_string(pcSavedColumn_ + 1) + "H");
            } else if (c == 'J' && n[0] == 2) {
                // A PC clear also homes the cursor, which a VT terminal's 2J alone does not do.
                // Any other J is ignored.
                Feed("\x1b[2J\x1b[H");
            } else if (c == 'K') {
                // Erases to the end of the line whatever number came with it.
                Feed("\x1b[K");
            } else if (c == 'm') {
                std::string kept;
                // Keeps just the attributes listed below, with an omitted number counting as 0:
                // "2;31" is passed on as "31".
                for (int v : n) {
                    v = std::max(v, 0);
                    if (v == 0 || v == 1 || v == 5 || v == 7 || (v >= 30 && v <= 37) ||
                        (v >= 40 && v <= 47))
                        kept += (kept.empty() ? "" : ";") + std::to_string(v);
                }
                // When every number was dropped nothing may be sent, since an m sequence without
                // numbers would reset all attributes.
                if (!kept.empty()) Feed("\x1b[" + kept + "m");
            }
            continue;
        }
        if (c == 27) {
            pcState_ = Escape;
        } else if (c == 7 || c == 8 || c == 9 || c == 10 || c == 13) {
            // These act on the cursor or the bell, so they go through as controls rather than as
            // glyphs.
            Feed(std::string(1, static_cast<char>(c)));
        } else {
            // Must be read before the glyph is fed: libvterm leaves the cursor in the last column
            // after writing there, so afterwards columns 78 and 79 would look the same.
            bool lastColumn = CursorColumn() == columns_ - 1;
            Feed(glyphs[c]);
            if (lastColumn) Feed("\r\n"); // the PC wraps at once; libvterm holds the cursor
        }
    }
}

// Returns 0 for an empty cell, not a space; ScreensPart treats the two as equal.
std::uint32_t VtScreen::CharAt(int row, int column) const {
    VTermScreenCell cell;
    VTermPos pos = {row, column};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
    return cell.chars[0];
}

// Packs a cell into the attribute byte of PC text mode: foreground in bits 0 to 2, bold in bit 3,
// background in bits 4 to 6, blink in bit 7. Bold yellow on blue is 3 + 8 + 0x40 = 0x4B.
int VtScreen::PcAttributeAt(int row, int column) const {
    int fg = ForegroundAt(row, column), bg = BackgroundAt(row, column);
    // Default and RGB colours both fall back to the PC's light grey on black, 7 on 0.
    fg = fg < 0 ? 7 : fg & 7;
    bg = bg < 0 ? 0 : bg & 7;
    // Swapped before the bold bit is added, so bold brightens whichever colour ends up in front.
    if (ReverseAt(row, column)) std::swap(fg, bg);
    return fg | (BoldAt(row, column) ? 8 : 0) | bg << 4 | (BlinkAt(row, column) ? 0x80 : 0);
}

int VtScreen::BackgroundAt(int row, int column) const {
    VTermScreenCell cell;
    VTermPos pos = {row, column};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
    if (VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&cell.bg)) return cell.bg.indexed.idx;
    return -2;
}

bool VtScreen::BoldAt(int row, int column) const {
    VTermScreenCell cell;
    VTermPos pos = {row, column};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
    return cell.attrs.bold;
}

bool VtScreen::BlinkAt(int row, int column) const {
    VTermScreenCell cell;
    VTermPos pos = {row, column};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
    return cell.attrs.blink;
}

bool VtScreen::ReverseAt(int row, int column) const {
    VTermScreenCell cell;
    VTermPos pos = {row, column};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), pos, &cell);
    return cell.attrs.reverse;
}

// Lists the cells where two screens differ as "(row,column) ", then "cursor" if the cursors do; an
// empty result means they match. Both screens must have at least 25 rows and 80 columns.
std::string ScreensPart(const VtScreen& terminal, const VtScreen& caller) {
    std::string out;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            std::uint32_t a = terminal.CharAt(r, c), b = caller.CharAt(r, c);
            a = a == 0 ? ' ' : a;
            b = b == 0 ? ' ' : b;
            // A blank shows nothing but its background, so there the foreground, bold and blink
            // bits are left out: attributes 0x07 and 0x0F count as equal on a space.
            int mask = b == ' ' ? 0x70 : 0xFF;
            if (a != b ||
                (terminal.PcAttributeAt(r, c) & mask) != (caller.PcAttributeAt(r, c) & mask))
                out += "(" + std::to_string(r) + "," + std::to_string(c) + ") ";
        }
    if (terminal.CursorRow() != caller.CursorRow() ||
        terminal.CursorColumn() != caller.CursorColumn())
        out += "cursor";
    return out;
}

// ---------------------------------------------------------------------------------------------

DoorProcess::DoorProcess(const ScratchDir& dir, const DoorRunOptions& options) : options_(options) {
    int slave = -1;
    winsize ws = {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty failed");
    // Taken before the fork, so this is the mode the program finds on its console.
    tcgetattr(slave, &before_);
    // The name is looked up while the slave is still open here; the child passes it on as
    // VENDRIX_LOCAL when its standard streams carry the caller's line.
    std::string consolePath = ttyname(slave) ? ttyname(slave) : "";
    int sv[2] = {-1, -1};
    // sv[0] is the harness's end, the caller, and sv[1] becomes the program's line.
    if (options_.ComSocket || options_.ComStdio) {
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0)
            throw std::runtime_error("socketpair failed");
        if (options_.ComSendBuffer > 0)
            setsockopt(sv[1], SOL_SOCKET, SO_SNDBUF, &options_.ComSendBuffer,
                       sizeof options_.ComSendBuffer);
        // Written before the program exists, so the bytes are waiting at its first read. Nobody
        // reads yet, so they must fit in the socket's buffer.
        const std::string& ahead = options_.RemoteTypedAhead;
        if (!ahead.empty() &&
            write(sv[0], ahead.data(), ahead.size()) != static_cast<ssize_t>(ahead.size()))
            throw std::runtime_error("typing ahead failed");
    }
    int comMaster = -1;
    std::string comPath;
    if (options_.ComPty) {
        // The harness keeps the slave side open as well, so ComModeNow can still read the line's
        // mode after the program has closed it.
        if (openpty(&comMaster, &comSlave_, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        comPath = ttyname(comSlave_) ? ttyname(comSlave_) : "";
        tcgetattr(comSlave_, &comBefore_);
    }
    std::string binary = options_.Program.empty() ? VendrixBinary() : options_.Program;
    // The child changes directory before the exec, so a relative path to the door would no longer
    // lead there. A given Program stays as it is, for execvp to look up in PATH.
    if (options_.Program.empty() && binary[0] != '/')
        binary = std::filesystem::absolute(binary).string();
    const bool otherUser = options_.RunAsUid >= 0 && geteuid() == 0;
    if (otherUser && options_.Program.empty()) binary = BinaryForOtherUsers();
    // The door's byte log of its local screen: a pipe outside the scratch directory (which
    // tests list), writable by the user the door runs as. Like the console pty, it holds the
    // door up when it is full and the harness does not read. The harness's own writer keeps
    // it from reporting the end before the door opens it and after the door ends.
    std::string logPath;
    if (options_.Program.empty()) {
        char dirTemplate[] = "/tmp/vendrix-console-XXXXXX";
        if (!mkdtemp(dirTemplate)) throw std::runtime_error("mkdtemp failed");
        logDir_ = dirTemplate;
        // Search permission alone lets another user reach the pipe by its name without listing the
        // directory.
        chmod(logDir_.c_str(), 0711);
        logPath = logDir_ + "/console.log";
        if (mkfifo(logPath.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
        // Repeated because the umask trims the mode given to mkfifo.
        chmod(logPath.c_str(), 0666);
        // The reader has to come first: a non-blocking open for writing fails on a pipe that has
        // no reader.
        logFd_ = open(logPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        logKeeper_ = open(logPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (logFd_ < 0 || logKeeper_ < 0) throw std::runtime_error("cannot open the console log");
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(master_);
        // Starts a new session with the pty as its controlling terminal and as descriptors 0, 1
        // and 2. The line's descriptors are placed after this, or they would be overwritten.
        login_tty(slave);
        if (options_.ComSocket) {
            close(sv[0]);
            dup2(sv[1], 3);
            // If the socket already is descriptor 3, dup2 changes nothing and closing it would
            // lose the line.
            if (sv[1] != 3) close(sv[1]);
        }
        if (options_.ComStdio) {
            close(sv[0]);
            // The line takes over standard input and output; standard error stays on the console
            // pty.
            dup2(sv[1], 0);
            dup2(sv[1], 1);
            close(sv[1]);
        }
        // Drops what was inherited from the test process in this range, so the program does not
        // hold other doors' lines open and hide their end.
        for (int fd = 4; fd < 256; ++fd)
            close(fd);
        // The codes 124 to 127 mark a failed setup step and reach the test through WaitExit like
        // any exit code.
        if (chdir(dir.Path().c_str()) != 0) _exit(126);
        // An ignored signal stays ignored across an exec, so the default is restored whatever the
        // test process had set.
        signal(SIGXFSZ, SIG_DFL);
        if (options_.FileSizeLimit >= 0) {
            rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            // Lowers the soft limit and leaves the hard one. A limit of 0 is a real limit; a
            // negative option means none.
            limit.rlim_cur = static_cast<rlim_t>(options_.FileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
        }
        if (otherUser) {
            auto id = static_cast<uid_t>(options_.RunAsUid);
            // Comes after the chdir and the limit, which still run as the original user, and in
            // the order that setuid requires.
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0) _exit(125);
        }
        // The environment is built from nothing, so the settings of the machine running the tests
        // do not reach the program. The entries of options_.Env are set last and overwrite the
        // ones made here, VENDRIX_COM1 included.
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("TERM", "xterm", 1);
        setenv("HOME", dir.Path().c_str(), 1);
        setenv("LANG", options_.ConsoleUtf8 ? "C.UTF-8" : "C", 1);
        if (options_.ComSocket) setenv("VENDRIX_COM1", ("fd:3" + options_.ComOptions).c_str(), 1);
        if (options_.ComPty) setenv("VENDRIX_COM1", (comPath + options_.ComOptions).c_str(), 1);
        if (options_.ComStdio) {
            setenv("VENDRIX_COM1", "stdio", 1);
            setenv("VENDRIX_LOCAL", consolePath.c_str(), 1);
        }
        if (!logPath.empty()) setenv("VENDRIX_CONSOLE_LOG", logPath.c_str(), 1);
        for (auto& [k, v] : options_.Env)
            setenv(k.c_str(), v.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (auto& a : options_.Args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Returns only on failure, which the next line reports as 127.
        execvp(binary.c_str(), argv.data());
        _exit(127);
    }
    close(slave);
    if (options_.ComSocket || options_.ComStdio) {
        // With this copy closed, the harness sees the end of the line as soon as the program
        // closes its own.
        close(sv[1]);
        remoteFd_ = sv[0];
        fcntl(remoteFd_, F_SETFL, O_NONBLOCK);
    }
    if (options_.ComPty) {
        remoteFd_ = comMaster;
        fcntl(remoteFd_, F_SETFL, O_NONBLOCK);
    }
    // ReadAvailable reads until nothing is left, which would block for good on a blocking
    // descriptor.
    fcntl(master_, F_SETFL, O_NONBLOCK);
}

DoorProcess::~DoorProcess() {
    // A child that Running has reaped must not be signalled, since its pid may belong to another
    // process by now. One still alive is killed and reaped, so no zombie remains.
    if (!exited_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (remoteFd_ >= 0) close(remoteFd_);
    if (comSlave_ >= 0) close(comSlave_);
    if (logFd_ >= 0) close(logFd_);
    if (logKeeper_ >= 0) close(logKeeper_);
    if (!logDir_.empty()) std::filesystem::remove_all(logDir_);
}

namespace {
// Writes everything, waiting while the receiver is full, and gives up quietly on any other error;
// a test notices from the output that fails to come.
void WriteFully(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A door that has gone must not take the test with it (SIGPIPE).
        ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // send works on sockets only, so for a pty it reports ENOTSOCK and write takes over.
        if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 50);
            continue;
        }
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
} // namespace

void DoorProcess::TypeLocal(const std::string& keys) {
    WriteFully(master_, keys);
}

void DoorProcess::SendRemote(const std::string& bytes) {
    if (remoteFd_ >= 0) WriteFully(remoteFd_, bytes);
}

// Hangs up as the caller. With the descriptor at -1, later SendRemote calls do nothing and reading
// skips the line.
void DoorProcess::CloseRemote() {
    if (remoteFd_ >= 0) close(remoteFd_);
    remoteFd_ = -1;
}

// Takes over fd, which the harness will close. Bytes received earlier stay in remote_, so offsets
// into it remain valid.
void DoorProcess::AdoptRemote(int fd) {
    if (remoteFd_ >= 0) close(remoteFd_);
    remoteFd_ = fd;
    remoteEof_ = false;
    fcntl(remoteFd_, F_SETFL, O_NONBLOCK);
}

// All fields are zero when the line is not a pty.
termios DoorProcess::ComModeNow() const {
    termios t = {};
    if (comSlave_ >= 0) tcgetattr(comSlave_, &t);
    return t;
}

// Waits up to waitMs for output from any source, then drains them all into the streams that the
// Wait methods search.
void DoorProcess::ReadAvailable(int waitMs) {
    pollfd fds[3];
    int n = 0;
    if (master_ >= 0) fds[n++] = {master_, POLLIN, 0};
    if (logFd_ >= 0) fds[n++] = {logFd_, POLLIN, 0};
    if (remoteFd_ >= 0 && !remoteEof_) fds[n++] = {remoteFd_, POLLIN, 0};
    if (n == 0) {
        // With nothing to watch it still uses up the time, so the loops around it do not spin.
        usleep(static_cast<useconds_t>(waitMs) * 1000);
        return;
    }
    poll(fds, static_cast<nfds_t>(n), waitMs);
    char buf[4096];
    // Goes round all sources until one full round brings nothing, so a busy one does not keep the
    // others waiting.
    for (;;) {
        bool any = false;
        if (master_ >= 0) {
            ssize_t r = read(master_, buf, sizeof buf);
            if (r > 0) {
                terminal_.append(buf, static_cast<std::size_t>(r));
                // When there is a console log, local_ comes from it and the pty feeds terminal_
                // alone; otherwise the pty feeds both.
                if (logFd_ < 0) local_.append(buf, static_cast<std::size_t>(r));
                any = true;
            }
        }
        if (logFd_ >= 0) {
            ssize_t r = read(logFd_, buf, sizeof buf);
            if (r > 0) {
                local_.append(buf, static_cast<std::size_t>(r));
                any = true;
            }
        }
        if (remoteFd_ >= 0 && !remoteEof_) {
            ssize_t r = read(remoteFd_, buf, sizeof buf);
            if (r > 0) {
                remote_.append(buf, static_cast<std::size_t>(r));
                any = true;
            } else if (r == 0) {
                // Takes the line out of later polls, which would otherwise return at once each
                // time because of the end of file.
                remoteEof_ = true;
            }
        }
        if (!any) break;
    }
}

// Searches the whole stream gathered so far, so text split between two reads is found and text
// that came earlier counts at once. To demand new output, a caller passes the offset where it
// should begin.
bool DoorProcess::WaitFor(const std::string& text, bool remote, int timeoutMs, std::size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string& s = remote ? remote_ : local_;
        if (s.size() >= from && s.find(text, from) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ReadAvailable(20);
        if (!Running()) {
            // The program may have written its last bytes between the read above and its exit, so
            // one more read decides.
            ReadAvailable(0);
            const std::string& t = remote ? remote_ : local_;
            return t.size() >= from && t.find(text, from) != std::string::npos;
        }
    }
}

bool DoorProcess::WaitLocal(const std::string& text, int timeoutMs, std::size_t from) {
    return WaitFor(text, false, timeoutMs, from);
}

bool DoorProcess::WaitRemote(const std::string& text, int timeoutMs, std::size_t from) {
    return WaitFor(text, true, timeoutMs, from);
}

// Reads for the full time whatever arrives, where the Wait methods return on a match.
void DoorProcess::Pump(int ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
        ReadAvailable(10);
}

// Asks without blocking and reaps the child when it has ended. From then on the stored status
// answers, since the pid may be reused.
bool DoorProcess::Running() {
    if (exited_) return false;
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exited_ = true;
        // A death by signal becomes 128 plus its number, as in a shell: SIGKILL gives 137.
        exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

// Returns the exit status, or -1 when the time ran out and the program was killed.
int DoorProcess::WaitExit(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            exited_ = true;
            exitStatus_ = -1;
            break;
        }
        // Reading on matters here: a program blocked on a full console or line could not reach its
        // exit.
        ReadAvailable(10);
    }
    ReadAvailable(0);
    return exitStatus_;
}

termios DoorProcess::ConsoleModeNow() const {
    termios t = {};
    // On Linux the master reports the mode of the whole pair, so this works although the harness
    // closed its slave.
    tcgetattr(master_, &t);
    return t;
}

// Replays the entire console output, so the screen passed in should be fresh and in UTF-8 mode;
// feeding it twice would draw everything twice.
void DoorProcess::LocalScreenInto(VtScreen& screen) const {
    screen.Feed(options_.ConsoleUtf8 ? terminal_ : Cp437ToUtf8Text(terminal_));
}

std::string DoorProcess::LocalScreen() const {
    VtScreen screen(25, 80, true);
    LocalScreenInto(screen);
    return screen.Text();
}

std::string DoorProcess::RemoteScreen() const {
    VtScreen screen(25, 80, true);
    // The bytes are read as code page 437 whatever profile the line was given.
    screen.Feed(Cp437ToUtf8Text(remote_));
    return screen.Text();
}

std::string DoorProcess::Describe() const {
    std::string out = "--- local console bytes ---\n" + Escaped(local_) +
                      "\n--- local screen as drawn ---\n" + LocalScreen();
    if (options_.ComSocket || options_.ComPty || options_.ComStdio || !remote_.empty())
        out += "--- caller bytes ---\n" + Escaped(remote_) + "\n--- caller screen ---\n" +
               RemoteScreen();
    return out;
}

// ---------------------------------------------------------------------------------------------

TelnetStream ParseTelnet(const std::string& raw) {
    // Separates the caller's data from telnet commands, each kept with its raw bytes. FF FF yields
    // the data byte FF, and FF FD 18 one command of three bytes.
    TelnetStream out;
    const unsigned char Iac = 255, Sb = 250, Se = 240;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        // An FF that ends the input has no verb after it and is kept as data.
        if (c != Iac || i + 1 >= raw.size()) {
            out.Data += static_cast<char>(c);
            continue;
        }
        unsigned char verb = static_cast<unsigned char>(raw[i + 1]);
        if (verb == Iac) {
            out.Data += static_cast<char>(Iac);
            ++i;
        } else if (verb >= 251 && i + 2 < raw.size()) {
            out.Commands.push_back(raw.substr(i, 3));
            i += 2;
        } else if (verb == Sb) {
            std::size_t end =
                raw.find(std::string{static_cast<char>(Iac), static_cast<char>(Se)}, i + 2);
            // For FF FA 18 01 FF F0 from index 0, the end mark is at 4 and stop is 6; i becomes 5
            // and the loop steps past it. Without an end mark the rest of the input is taken.
            std::size_t stop = end == std::string::npos ? raw.size() : end + 2;
            out.Commands.push_back(raw.substr(i, stop - i));
            i = stop - 1;
        } else {
            out.Commands.push_back(raw.substr(i, 2));
            ++i;
        }
    }
    return out;
}

// Tries the names in order of preference, each in all three directories, and returns the first
// executable path or an empty string.
std::string InstalledProgram(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
            std::string path = dir + name;
            if (access(path.c_str(), X_OK) == 0) return path;
        }
    return "";
}

int FreeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks the kernel to choose a free one; getsockname then tells which.
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

std::string ReadProcFile(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    // Read until the end rather than by size, since files under /proc report a size of 0.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// Looks for the listener in the kernel's table instead of connecting, so the server does not get
// an extra caller.
bool LoopbackListening(int port, int timeoutMs) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X 00000000:0000 0A", port);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream table("/proc/net/tcp");
        std::string row;
        while (std::getline(table, row))
            if (row.find(local) != std::string::npos) return true;
        usleep(20000);
    }
    return false;
}
