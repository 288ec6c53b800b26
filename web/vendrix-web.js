// The caller's terminal: an 80x25 PC screen on a WebSocket of UTF-8 bytes, one call a page.
(function () {
  "use strict";

  // The PC's sixteen colours, as the door's screens were drawn for them.
  const PcColours = {
    background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa",
    black: "#000000", red: "#aa0000", green: "#00aa00", yellow: "#aa5500",
    blue: "#0000aa", magenta: "#aa00aa", cyan: "#00aaaa", white: "#aaaaaa",
    brightBlack: "#555555", brightRed: "#ff5555", brightGreen: "#55ff55",
    brightYellow: "#ffff55", brightBlue: "#5555ff", brightMagenta: "#ff55ff",
    brightCyan: "#55ffff", brightWhite: "#ffffff",
  };
  const FontFamily = '"VENDRIX Mono", "DejaVu Sans Mono", monospace';
  const FontSize = 18; // measured at first, then scaled to the window
  const SmallestFont = 4;
  const ReaderSetting = "vendrix-screen-reader";

  const status = document.getElementById("status");
  const again = document.getElementById("again");
  const reader = document.getElementById("reader");
  // For the page's tests and anyone curious: the terminal, its rows, whether the call ended.
  const call = { term: null, ended: false, opened: false };
  window.vendrix = call;
  call.rows = function () {
    const buffer = call.term.buffer.active;
    const rows = [];
    for (let i = 0; i < call.term.rows; i++) {
      const line = buffer.getLine(buffer.viewportY + i);
      rows.push(line ? line.translateToString(true) : "");
    }
    return rows;
  };

  // The 80x25 screen as large as the window lets it be, whole: the font size is the scale.
  function fit() {
    const term = call.term;
    const box = document.getElementById("terminal");
    const bar = document.getElementById("bar");
    const screen = term.element && term.element.querySelector(".xterm-screen");
    if (!screen) return;
    const pad = box.offsetWidth - screen.offsetWidth;
    const width = document.documentElement.clientWidth - 8 - pad;
    const height = document.documentElement.clientHeight - 12 - bar.offsetHeight - pad;
    let size = term.options.fontSize;
    const scale = Math.min(width / screen.offsetWidth, height / screen.offsetHeight);
    size = Math.max(SmallestFont, Math.floor(size * scale * 4) / 4);
    term.options.fontSize = size;
    // Cells are whole pixels: a step down until the screen is inside the window.
    for (let i = 0; i < 40 && size > SmallestFont &&
         (screen.offsetWidth > width || screen.offsetHeight > height); i++) {
      size = Math.max(SmallestFont, size - 0.25);
      term.options.fontSize = size;
    }
  }

  // The call again: a page of its own, so that nothing of the last call stays.
  function callAgain() { location.reload(); }
  again.addEventListener("click", callAgain);
  document.addEventListener("keydown", function (event) {
    if (call.ended && event.key === "Enter") callAgain();
  });

  // Leaving or reloading the page during a call asks first: it would hang up.
  window.addEventListener("beforeunload", function (event) {
    if (call.opened && !call.ended) {
      event.preventDefault();
      event.returnValue = "";
    }
  });

  // A screen reader reads the terminal's rows in this mode; the browser remembers the choice.
  function readerChosen() {
    try { return window.localStorage.getItem(ReaderSetting) === "on"; } catch (e) { return false; }
  }
  reader.checked = readerChosen();
  reader.addEventListener("change", function () {
    try { window.localStorage.setItem(ReaderSetting, reader.checked ? "on" : "off"); } catch (e) {}
    if (call.term) {
      call.term.options.screenReaderMode = reader.checked;
      call.term.focus();
    }
  });

  function start() {
    const term = new Terminal({
      cols: 80, rows: 25, scrollback: 0,
      fontFamily: FontFamily, fontSize: FontSize, lineHeight: 1, letterSpacing: 0,
      theme: PcColours, cursorBlink: true,
      drawBoldTextInBrightColors: true, screenReaderMode: reader.checked,
    });
    call.term = term;
    term.open(document.getElementById("terminal"));
    fit();
    window.addEventListener("resize", fit);
    term.focus();

    // The WebSocket is served where the page is.
    const here = location.pathname.replace(/[^/]*$/, "");
    const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") +
                                 location.host + here);
    socket.binaryType = "arraybuffer";
    const encoder = new TextEncoder();

    socket.onopen = function () {
      call.opened = true;
      status.textContent = "Connected.";
    };
    // The door's screen, UTF-8 bytes; xterm.js joins a character split between frames.
    socket.onmessage = function (event) {
      term.write(new Uint8Array(event.data));
    };
    // Keys as the terminal makes them: Backspace as DEL, cursor keys as ESC [ A..D.
    term.onData(function (data) {
      if (socket.readyState === WebSocket.OPEN) socket.send(encoder.encode(data));
    });
    socket.onclose = function () {
      if (call.ended) return;
      call.ended = true;
      term.write("\x1b[0m\r\n\r\n*** The call has ended. ***\r\n");
      term.options.disableStdin = true;
      term.options.cursorBlink = false;
      status.textContent = "The call has ended. Press Enter to call again.";
      again.hidden = false;
      again.focus();
    };
  }

  // The cells are measured when the terminal opens: the font must be there by then.
  if (document.fonts && document.fonts.load) {
    Promise.all([document.fonts.load(FontSize + 'px "VENDRIX Mono"'),
                 document.fonts.load("bold " + FontSize + 'px "VENDRIX Mono"')])
      .then(start, start);
  } else {
    start();
  }
})();
