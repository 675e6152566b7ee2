"""The log pages in a headless browser: the test log saved on the server
from a local browser through the save-as page, the error log's own save
script, and the event log page showing event texts as text."""

import os
import re

import sentridbrowser as sb

TEST_LOG = ("<diagOutput><TestLogRecord TestCaption='Disk, Read' PassedCount='3' FailedCount='2' testTime='0:01'/>"
            "<TestLogRecord TestCaption='Memory, Pattern' PassedCount='1' testTime='0:02'/></diagOutput>")

# Hostile and awkward event texts, each a text the page must show as it is.
EVENT_TEXTS = [
    "it's a \\ backslash",
    "50% done, \"quoted\"",
    "two\r\nlines",
    "line\u2028separator",
    "</script><script>window.ran = 1;</script>",
    "<img src=x onerror='window.ran = 2'>",
]


def script_string(text):
    """The text inside a single-quoted script string, as the event log
    writes it."""
    out = []
    for c in text:
        out.append({"\\": "\\\\", "'": "\\'", '"': '\\"', "\r": "\\r", "\n": "\\n", "<": "\\x3c",
                    "\u2028": "\\u2028", "\u2029": "\\u2029"}.get(c, c))
    return "".join(out)


class LogPages(sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100' testLogFile='testlog-reply.xml'/>",
                     "testlog-reply.xml": TEST_LOG}

    def open_log_tab(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        with self.browser.frame("headerFrame") as page:
            page.find_element("css selector", "#tab3 a").click()
        self.browser.wait_for_frame("menuFrame", "logmenu.htm")
        self.browser.wait_for_frame("dataFrame", "errorlog.htm")

    def test_the_test_log_is_saved_on_the_server(self):
        self.open_log_tab()
        with self.browser.frame("dataFrame") as page:
            page.execute_script("location = 'testlog.htm';")
        self.browser.wait_for_frame("dataFrame", "testlog.htm")
        with self.browser.frame("dataFrame") as page:
            rows = page.execute_script(
                "return Array.from(document.querySelectorAll('div table tr')).map(r => r.innerText.trim());")
            self.assertEqual(len(rows), 2, rows)
            self.assertIn("Disk, Read", rows[0])
            images = page.execute_script(
                "return Array.from(document.querySelectorAll('div table img')).map(i => i.getAttribute('src'));")
            self.assertEqual(images, ["failed.gif", "ok.gif"])
            self.assertIn("Clear Test Log", page.page_source)
        # The header's save link: the page asks for the save-as page...
        self.save_as("tl")
        # ...which loads the log page again with the name: it saves, says so
        # and shows itself once more.
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        self.browser.wait_for_frame("dataFrame", "testlog.htm?saveConfig=0")
        with open(self.server.program_file("tl.html")) as saved:
            text = saved.read()
        self.assertIn("Disk, Read</td>", text)
        self.assertIn("<img src='failed.gif'>", text)
        self.browser.assert_no_console_errors()

    def test_the_error_log_headings_stand_apart_over_their_columns(self):
        self.open_log_tab()
        with self.browser.frame("dataFrame") as page:
            boxes = page.execute_script(
                "return Array.from(document.querySelectorAll('td.heading')).map(c => {"
                " const r = c.getBoundingClientRect(); return [c.innerText.trim(), r.left, r.right]; });")
        self.assertEqual([b[0] for b in boxes],
                         ["Device, Test", "Description", "Recommended Repair", "Failed Count", "Error Code"])
        for before, after in zip(boxes, boxes[1:]):
            self.assertLess(before[2], after[1], (before, after))

    def test_the_error_log_asks_for_the_save_as_page_itself(self):
        self.open_log_tab()
        with self.browser.frame("dataFrame") as page:
            self.assertEqual(page.execute_script("return typeof document.execCommand === 'function' && "
                                                 "!!document.all;"), False)
            page.execute_script("saveConfig();")
        self.browser.wait_for_frame("dataFrame", "filesave.htm")
        self.browser.assert_no_console_errors()

    def test_the_event_log_page_shows_texts_as_text(self):
        log = self.server.program_file("html/diagnostics/eventlog.js")
        lines = "".join("WriteEventLog('2026-01-02 03:04:05','7','comp%d','%s','%s');\n"
                        % (n, script_string(text), script_string(text)) for n, text in enumerate(EVENT_TEXTS))
        with open(log, "a", encoding="utf-8") as out:
            out.write(lines)
        self.browser.open(self.server.url("/diagnostics/eventlog.html"))
        self.browser.wait(lambda d: d.execute_script("return document.readyState") == "complete", "the page")
        driver = self.browser.driver
        cells = driver.execute_script(
            "return Array.from(document.querySelectorAll('#events tr')).slice(1)"
            ".map(r => Array.from(r.cells).map(c => c.textContent));")
        shown = [row for row in cells if re.match(r"comp\d", row[2])]
        self.assertEqual([row[3] for row in shown], EVENT_TEXTS)
        self.assertEqual([row[4] for row in shown], EVENT_TEXTS)
        self.assertIsNone(driver.execute_script("return window.ran;"))
        self.assertEqual(driver.execute_script("return document.querySelectorAll('#events img').length;"), 0)
        self.assertTrue(any(row[3] == "Diagnostics Started" for row in cells), cells)


class ConfigPage(sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100'/>",
                     "libcheckone.so": "x", "libchecktwo.so": "x", "libcheckx.so.1": "x", "q.src.xml": "<diagRun/>",
                     "diagconfig.xml": "<diagConfig><logDirectory name='logs/'/></diagConfig>"}

    def test_the_switches_are_kept_per_library_and_saved(self):
        self.browser.open(self.server.url("/diagnostics/configframe.htm"))
        self.browser.wait_for_frame("configFrame", "diagconfig.htm")
        with self.browser.frame("configFrame") as page:
            options = page.execute_script(
                "return Array.from(document.diagconfig.tc.options).map(o => o.value).sort();")
            self.assertEqual(options, ["libcheckone.so", "libchecktwo.so"])
            scripts = page.execute_script(
                "return Array.from(document.diagconfig.foundScripts.options).map(o => o.text);")
            self.assertEqual(scripts, ["None", "q.src.xml"])
            page.execute_script("getParameters('libchecktwo.so');")
            boxes = page.execute_script(
                "return Array.from(document.querySelectorAll('#parameters input')).map(b => [b.name, b.checked]);")
            self.assertEqual(boxes, [["load", True], ["debug", False], ["factory", False]])
            page.find_element("id", "switch_load").click()
            page.find_element("id", "switch_debug").click()
            page.execute_script("getParameters('libcheckone.so');")
            page.execute_script("getParameters('libchecktwo.so');")
            boxes = page.execute_script(
                "return Array.from(document.querySelectorAll('#parameters input')).map(b => [b.name, b.checked]);")
            self.assertEqual(boxes, [["load", False], ["debug", True], ["factory", False]])
            page.execute_script("document.diagconfig.foundScripts.value = 'q.src.xml'; document.diagconfig."
                                "threads.value = '2'; buildConfigFile();")
        config = self.server.program_file("diagconfig.xml")

        def saved(_):
            with open(config) as text:
                return "DiagRun" in text.read()
        self.browser.wait(saved, "the saved configuration")
        with open(config) as text:
            written = text.read()
        self.assertTrue(written.startswith("<diagConfig><DiagRun threads='2' /><src name='q.src.xml' />"), written)
        self.assertIn("<tc name='libcheckone.so' load='1' debug='0' factory='0' />", written)
        self.assertIn("<tc name='libchecktwo.so' load='0' debug='1' factory='0' />", written)
        self.assertTrue(written.endswith("<logDirectory name='logs/'/></diagConfig>"), written)
        self.browser.assert_no_console_errors()
