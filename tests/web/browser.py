#!/usr/bin/python3
"""Headless Chromium for the web tests, driven through its DevTools protocol.

Usage: browser.py CHROMIUM PROFILE_DIR

Reads one JSON command a line on standard input and answers each with one JSON line:
  {"op": "open", "url": U}                 -> {"tab": ID}    a new tab (its own page)
  {"op": "open", "url": U, "width": W, "height": H}
                                           -> {"tab": ID}    one with a viewport of W x H CSS
                                                             pixels (a phone's below 600 wide)
  {"op": "eval", "tab": ID, "js": JS}      -> {"value": V}   the value of a JS expression
  {"op": "keys", "tab": ID, "keys": [K..]} -> {}             each K a character or a key name
                                                             (Enter, Backspace, ArrowUp ...)
  {"op": "shot", "tab": ID, "path": P}     -> {}             a PNG of the tab's viewport
  {"op": "close", "tab": ID}               -> {}             closes the tab, as a caller does
  {"op": "quit"}                           ends the browser and the driver, unanswered
A command that fails answers {"error": TEXT}.
"""

import base64
import json
import os
import subprocess
import sys
import time

import websocket  # python3-websocket

# Key names as the DevTools protocol types them: key, code, Windows key code, text.
NAMED_KEYS = {
    "Enter": ("Enter", "Enter", 13, "\r"),
    "Backspace": ("Backspace", "Backspace", 8, ""),
    "Tab": ("Tab", "Tab", 9, "\t"),
    "Escape": ("Escape", "Escape", 27, ""),
    "ArrowUp": ("ArrowUp", "ArrowUp", 38, ""),
    "ArrowDown": ("ArrowDown", "ArrowDown", 40, ""),
    "ArrowLeft": ("ArrowLeft", "ArrowLeft", 37, ""),
    "ArrowRight": ("ArrowRight", "ArrowRight", 39, ""),
}


class DevTools:
    def __init__(self, url):
        self.socket = websocket.create_connection(url, suppress_origin=True)
        self.next_id = 0

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        while True:  # events come in between; only the answer counts
            answer = json.loads(self.socket.recv())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError(method + ": " + answer["error"].get("message", ""))
                return answer.get("result", {})


def start_chromium(chromium, profile):
    port_file = os.path.join(profile, "DevToolsActivePort")
    args = [chromium, "--headless=new", "--remote-debugging-port=0",
            "--user-data-dir=" + profile, "--no-first-run", "--no-default-browser-check",
            "--disable-gpu", "--disable-extensions", "--disable-background-networking",
            "--window-size=1000,720",
            # The page is the test's own, on loopback; as root, or in a container without
            # user namespaces, Chromium's sandbox cannot start.
            "--no-sandbox", "about:blank"]
    log = open(os.path.join(profile, "chromium.log"), "wb")
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    for _ in range(600):  # the browser writes its port once it listens
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) >= 2:
                return process, "ws://127.0.0.1:%s%s" % (lines[0], lines[1])
        if process.poll() is not None:
            break
        time.sleep(0.05)
    raise RuntimeError("chromium did not start; see " + log.name)


def key_events(key):
    if key in NAMED_KEYS:
        name, code, vk, text = NAMED_KEYS[key]
    else:
        # Letters, digits and space have key codes of their own; any other character goes by
        # its text alone (its code would be another key's: 33, "!", is Page Up).
        vk = ord(key.upper()) if key.isalnum() and key.isascii() or key == " " else 0
        name, code, text = key, "", key
    down = {"type": "keyDown" if text else "rawKeyDown", "key": name, "code": code,
            "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk}
    if text:
        down["text"] = text
        down["unmodifiedText"] = text
    up = {"type": "keyUp", "key": name, "code": code, "windowsVirtualKeyCode": vk,
          "nativeVirtualKeyCode": vk}
    return down, up


def main():
    chromium, profile = sys.argv[1], sys.argv[2]
    process, url = start_chromium(chromium, profile)
    tools = DevTools(url)
    tabs = {}  # tab id -> (target id, session id)
    try:
        for line in sys.stdin:
            if not line.strip():
                continue
            command = json.loads(line)
            op = command["op"]
            answer = {}
            try:
                if op == "quit":
                    break
                if op == "open":
                    sized = "width" in command
                    target = tools.call("Target.createTarget",
                                        {"url": "about:blank" if sized else command["url"]}
                                        )["targetId"]
                    session = tools.call("Target.attachToTarget",
                                         {"targetId": target, "flatten": True})["sessionId"]
                    if sized:  # the page sees its viewport from its first layout on
                        width, height = command["width"], command["height"]
                        tools.call("Emulation.setDeviceMetricsOverride",
                                   {"width": width, "height": height, "deviceScaleFactor": 1,
                                    "mobile": width < 600}, session)
                        tools.call("Page.navigate", {"url": command["url"]}, session)
                    tab = str(len(tabs) + 1)
                    tabs[tab] = (target, session)
                    answer = {"tab": tab}
                else:
                    target, session = tabs[command["tab"]]
                    if op == "eval":
                        result = tools.call("Runtime.evaluate",
                                            {"expression": command["js"], "returnByValue": True},
                                            session)
                        if "exceptionDetails" in result:
                            raise RuntimeError(json.dumps(result["exceptionDetails"]))
                        answer = {"value": result["result"].get("value")}
                    elif op == "keys":
                        for key in command["keys"]:
                            for event in key_events(key):
                                tools.call("Input.dispatchKeyEvent", event, session)
                    elif op == "shot":
                        data = tools.call("Page.captureScreenshot", {"format": "png"},
                                          session)["data"]
                        with open(command["path"], "wb") as f:
                            f.write(base64.b64decode(data))
                    elif op == "close":
                        tools.call("Target.closeTarget", {"targetId": target})
                        del tabs[command["tab"]]
                    else:
                        raise RuntimeError("unknown op " + op)
            except Exception as e:  # the test prints it with what it was doing
                answer = {"error": str(e)}
            print(json.dumps(answer), flush=True)
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()


if __name__ == "__main__":
    main()
