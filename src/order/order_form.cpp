// The order form: the items of the control file, the yes/no confirmation and the field
// editors that read the answers.
#include "order/order.h"
#include "order/order_internal.h"

#include "dbf/dbf.h"
#include "prompts/prompts.h"
#include "startup/startup.h"
#include "term/term.h"

FormItemRecord FormItem;

namespace {
enum class Editor { Line, Numeric, Quantity, Date, Phone };

bool IsDigitKey(char key) {
    return key >= '0' && key <= '9';
}

// The character that a date or phone editor puts in by itself at position p, or 0.
char FixedCharAt(Editor editor, int p) {
    if (editor == Editor::Date) return p == 3 || p == 6 ? '-' : 0;
    if (editor == Editor::Phone) {
        if (p == 1) return '(';
        if (p == 5) return ')';
        if (p == 9) return '-';
    }
    return 0;
}

// Every editor is this one scheme: P is where the next character goes, counted from 1.
std::string RunEditor(Editor editor, int length) {
    const int fixedLength = editor == Editor::Date ? 8 : editor == Editor::Phone ? 13 : length;
    const bool endsByItself = editor == Editor::Date || editor == Editor::Phone;
    const int lowestErasable = editor == Editor::Phone ? 2 : 1;
    std::string text;
    int p = 1;
    for (;;) {
        DoorColor(BoldWhite, White);
        if (char fixed = FixedCharAt(editor, p)) {
            DoorWrite(std::string(1, fixed), false);
            text += fixed;
            ++p;
        }
        const bool full = (editor == Editor::Line || editor == Editor::Numeric) && p > length;
        if (editor == Editor::Line && full) DoorFlushInput();
        char key = DoorReadKey();
        if (key == 13) break;
        if (IsBackspaceKey(key)) {
            if (p <= lowestErasable) continue;
            // Right after a fixed character the digit before it goes as well; the fixed
            // character stays on the screen and comes again with the next digit.
            int back = FixedCharAt(editor, p - 1) && p - 2 >= lowestErasable ? 2 : 1;
            DoorWrite(std::string(static_cast<std::size_t>(back), '\b'), false);
            p -= back;
            DoorColor(BoldMagenta, White);
            DoorWrite("_\b", false);
            text.erase(text.size() >= static_cast<std::size_t>(back)
                           ? text.size() - static_cast<std::size_t>(back)
                           : 0);
            continue;
        }
        auto code = static_cast<unsigned char>(key);
        bool accepted = false;
        switch (editor) {
        case Editor::Line:
            // Only what a line of text may hold: no line breaks or escape sequences reach
            // the order file or the sysop's screen. Code page 437 letters (é is 82h) are text.
            accepted = !full && ((code >= 32 && code <= 126) || (code >= 128 && code <= 254));
            break;
        case Editor::Numeric:
            accepted = !full && IsDigitKey(key);
            break;
        case Editor::Quantity:
            accepted = IsDigitKey(key) && static_cast<int>(text.size()) < length;
            break;
        case Editor::Date:
        case Editor::Phone:
            accepted = IsDigitKey(key);
            break;
        }
        if (!accepted) continue;
        DoorColor(BoldYellow, White);
        DoorWrite(std::string(1, key), false);
        text += key;
        ++p;
        if (endsByItself && p > fixedLength) break;
    }
    if (editor == Editor::Date || editor == Editor::Phone || editor == Editor::Quantity)
        DoorNewLine();
    return text;
}

bool IsInputKind(FormKind kind) {
    return kind == FormKind::Line || kind == FormKind::Numeric || kind == FormKind::Date ||
           kind == FormKind::Phone;
}

// One question of the form, asked until it is confirmed (and, for a phone, holds more than
// the "(" that the editor puts first).
std::string AskQuestion() {
    std::string answer;
    bool confirmed = false;
    do {
        DoorColor(BoldCyan, White);
        DoorWrite("INPUT ", false);
        DoorColor(BoldWhite, White);
        DoorWrite(ProperText(FormItem.Text) + " -> ", false);
        if (FormItem.Kind == FormKind::Line || FormItem.Kind == FormKind::Numeric) {
            std::uint8_t x = DoorWhereX();
            std::uint8_t y = DoorWhereY();
            DoorColor(BoldMagenta, White);
            DoorWrite(std::string(static_cast<std::size_t>(FormItem.InputLength), '_'), false);
            DoorGotoXY(x, y);
            DoorColor(BoldYellow, White);
            if (FormItem.Kind == FormKind::Line) {
                DoorFlushInput();
                answer = InputLine(FormItem.InputLength);
                DoorColor(BoldYellow, White);
            } else {
                answer = InputNumeric(FormItem.InputLength);
            }
            DoorNewLine();
        } else if (FormItem.Kind == FormKind::Date) {
            answer = InputDate();
        } else {
            answer = InputPhone();
        }
        DoorWrite(ProperText(answer), false);
        confirmed = ConfirmYesNo();
    } while (!confirmed || (FormItem.Kind == FormKind::Phone && answer.size() < 2));
    return answer;
}
} // namespace

std::optional<FormKind> FormKindOfMark(char mark) {
    switch (mark) {
    case '!':
        return FormKind::Line;
    case '$':
        return FormKind::Numeric;
    case '@':
        return FormKind::Date;
    case '#':
        return FormKind::Phone;
    case '*':
        return FormKind::Comment;
    case '^':
        return FormKind::Enter;
    default:
        return std::nullopt;
    }
}

int FormFieldLength(const std::string& lengthLine) {
    std::string text = lengthLine.substr(0, 2);
    std::size_t i = text.find_first_not_of(' ');
    std::int64_t value = 0;
    if (i == std::string::npos || !ParseWholeNumber(text.substr(i), value)) return 0;
    return static_cast<int>(value);
}

void AskOrderForm(PcTextFile& controlFile, PcTextFile& userFile, PcTextFile& logFile) {
    FormItem = FormItemRecord();
    while (!PcTextEof(controlFile)) {
        EndOnSignalReleaseOnCarrierLoss();
        std::string markLine = PcTextReadLine(controlFile);
        FormItem.Mark = markLine.empty() ? '\r' : markLine[0];
        if (std::optional<FormKind> kind = FormKindOfMark(FormItem.Mark)) FormItem.Kind = *kind;
        if (FormItem.Mark == '!' || FormItem.Mark == '$')
            FormItem.InputLength = FormFieldLength(PcTextReadLine(controlFile));
        if (FormItem.Mark != '^') FormItem.Text = PcTextReadLine(controlFile, 80);

        if (FormItem.Kind == FormKind::Comment) {
            DoorColor(BoldRed, White);
            DoorWrite(FormItem.Text, true);
            continue;
        }
        if (FormItem.Kind == FormKind::Enter) {
            std::uint8_t x = DoorWhereX();
            std::uint8_t y = DoorWhereY();
            WaitForEnter();
            DoorGotoXY(x, static_cast<std::uint8_t>(y + 1));
            DoorClearEol();
            DoorGotoXY(x, y);
            DoorClearEol();
            continue;
        }
        if (!IsInputKind(FormItem.Kind)) continue;
        // A field of no usable width could take no answer, and the question would come back
        // for ever: such an item is left out of the form.
        if ((FormItem.Kind == FormKind::Line || FormItem.Kind == FormKind::Numeric) &&
            FormItem.InputLength < 1)
            continue;
        std::string answer;
        do {
            answer = AskQuestion();
        } while (answer.empty());
        std::string line = FormItem.Text + " - " + UpperText(answer);
        WriteLineNow(userFile, line);
        WriteLineNow(logFile, line);
    }
}

bool ConfirmYesNo() {
    DoorFlushInput();
    DoorColor(BoldCyan, White);
    DoorWrite(", is this correct? ", false);
    DoorColor(BoldMagenta, White);
    DoorWrite("[", false);
    DoorColor(BoldYellow, White);
    DoorWrite("Y", false);
    DoorColor(BoldMagenta, White);
    DoorWrite("/", false);
    DoorColor(BoldYellow, White);
    DoorWrite("N", false);
    DoorColor(BoldMagenta, White);
    DoorWrite("]: ", false);
    DoorColor(BoldWhite, White);
    char key;
    do {
        key = DoorReadKey();
    } while (key != 'Y' && key != 'y' && key != 'N' && key != 'n');
    bool yes = key == 'Y' || key == 'y';
    DoorWrite(yes ? "Yes" : "No", false);
    DoorGotoXY(1, DoorWhereY());
    DoorClearEol();
    return yes;
}

std::string InputLine(int length) {
    return RunEditor(Editor::Line, length);
}

std::string InputNumeric(int length) {
    return RunEditor(Editor::Numeric, length);
}

std::string InputQuantity() {
    return RunEditor(Editor::Quantity, QuantityDigits);
}

std::string InputDate() {
    return RunEditor(Editor::Date, 8);
}

std::string InputPhone() {
    return RunEditor(Editor::Phone, 13);
}
