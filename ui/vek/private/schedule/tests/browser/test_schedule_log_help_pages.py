"""The schedule window, the management log and the help pages of a private
"sentrid -w now": over HTTPS with a plain client, and in headless Chromium.
A stand-in "crontab" first in PATH keeps root's table in the scratch
directory; the management log lives in the server's state directory."""

import os
import re
import shutil
import ssl
import tempfile
import unittest
import urllib.parse
import urllib.request

import sentridbrowser as sb

# Lines of other programs that the schedule window must keep byte for byte.
OTHER_LINES = "# kept comment\nMAILTO=\"\"\n15 3 * * *   /usr/bin/backup --all\n"

FAKE_CRONTAB = """#!/bin/sh
for last; do :; done
case "$last" in
-l)
  if [ -f '{table}' ]; then cat '{table}'; else echo 'no crontab for root' >&2; exit 1; fi ;;
-)
  cat > '{table}.new' && mv '{table}.new' '{table}' ;;
*) echo 'crontab: unexpected arguments' >&2; exit 2 ;;
esac
"""

ERROR_CATALOG = """<errors>
  <message name='fanStalled'>The fan does not turn</message>
  <repair name='replaceFan'>Replace the fan</repair>
  <device caption='System Fan'><test caption='Spin'>
    <error code='4711' message='fanStalled' repair='replaceFan'/>
    <error code='4712' message='fanStalled'/>
  </test></device>
</errors>
"""

COMPONENT_CATALOG = ("<diagOutput type='catResult'><tc name='libcheckfan.so'><device caption='System Fan'>"
                     "<test caption='Spin' description='Turns the fan' fieldtest='1' destructive='0' quick='1'>"
                     "<parameter caption='Speed' description='rpm' defaultValue='1200'/></test>"
                     "</device></tc></diagOutput>")


class CrontabServer:
    """The stand-in crontab and the settings that put it first in PATH."""

    @classmethod
    def lay_out_crontab(cls):
        cls.cron = tempfile.mkdtemp(prefix="sentrid-crontab-")
        cls.table = os.path.join(cls.cron, "table")
        sb.write_file(cls.table, OTHER_LINES)
        sb.write_file(os.path.join(cls.cron, "bin/crontab"), FAKE_CRONTAB.format(table=cls.table), 0o755)
        return {"PATH": os.path.join(cls.cron, "bin") + ":/usr/bin:/bin"}

    @classmethod
    def remove_crontab(cls):
        shutil.rmtree(cls.cron, ignore_errors=True)

    def read_table(self):
        with open(self.table) as table:
            return table.read()

    @staticmethod
    def cron_word(text):
        """A word of a crontab command as the program writes it: quoted unless plain, "%" escaped."""
        if not text or re.search(r"[^A-Za-z0-9_./-]", text):
            text = "'" + text.replace("'", "'\\''") + "'"
        return text.replace("%", "\\%")

    def task_line(self, fields, option):
        """The task's line: the server's settings carried along, its output and exit status logged."""
        settings = "".join(
            "%s=%s " % (name, self.cron_word(value))
            for name, value in sorted(self.server._environment().items(), key=lambda item: item[0] + "=")
            if (name in ("LD_PRELOAD", "PATH") or name.startswith("SENTRID_")) and re.fullmatch(r"[A-Za-z0-9_]+", name)
            and not re.search(r"[\r\n]", value))
        return ('%s (cd %s; true >>scheduledruns.log && exec >>scheduledruns.log; date; %s./sentrid%s 2>&1; '
                'echo "exit status $?")\n' % (fields, self.cron_word(self.server.program), settings, option))


class ScheduleOverHttps(CrontabServer, unittest.TestCase):
    """A plain HTTPS client: no browser needed."""

    @classmethod
    def setUpClass(cls):
        env = cls.lay_out_crontab()
        cls.scratch = tempfile.mkdtemp(prefix="sentrid-schedule-")
        cls.server = sb.SentridServer(cls.scratch, env=env)
        try:
            cls.server.start()
        except BaseException:
            cls.server.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.scratch, ignore_errors=True)
        cls.remove_crontab()

    def request(self, path, data=None, headers=None):
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        body = urllib.parse.urlencode(data).encode() if data is not None else None
        request = urllib.request.Request(self.server.url(path), data=body, headers=headers or {})
        try:
            with urllib.request.urlopen(request, context=context, timeout=60) as reply:
                return reply.status, reply.read().decode("latin-1")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("latin-1")

    def test_a_post_writes_the_line_and_the_next_form_shows_it(self):
        # The form is opened by the test page, with the marks a browser
        # sends for it: only a page of this server gets its query read.
        opener = {"Referer": "https://127.0.0.1:%d/diagnostics/quicktest.htm" % sb.HTTPS_PORT,
                  "Sec-Fetch-Site": "same-origin"}
        status, form = self.request("/diagnostics/schedule.htm?task=quicktest", headers=opener)
        self.assertEqual(status, 200)
        self.assertIn("Not currently scheduled... Defaults selected", form)
        fields = {"task": "quicktest", "scheduleMode": "Weekly", "Monday": "on", "Friday": "on",
                  "hour": "05", "minute": "07"}
        status, body = self.request("/diagnostics/schedule.htm", fields,
                                    {"Origin": "https://127.0.0.1:%d" % sb.HTTPS_PORT})
        self.assertEqual(status, 200)
        self.assertIn("<script language=JavaScript>window.close();</script>", body)
        self.assertNotIn("scheduleForm", body)
        self.assertEqual(self.read_table(), OTHER_LINES + self.task_line("7 5 * * 1,5", " -rq"))
        status, form = self.request("/diagnostics/schedule.htm?task=quicktest", headers=opener)
        self.assertNotIn("Not currently scheduled", form)
        self.assertIn("<input type=checkbox name='Monday' checked>", form)
        self.assertIn("<input type=checkbox name='Friday' checked>", form)
        self.assertIn("<option name='7' selected>07</option>", form)
        # Another site's post changes nothing: it sees the plain form.
        status, body = self.request("/diagnostics/schedule.htm", dict(fields, Sunday="on"),
                                    {"Origin": "https://elsewhere.example"})
        self.assertEqual(status, 200)
        self.assertIn("scheduleForm", body)
        self.assertEqual(self.read_table(), OTHER_LINES + self.task_line("7 5 * * 1,5", " -rq"))


class PagesInTheBrowser(CrontabServer, sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100' diagCatalogReply='catalog.xml'/>",
                     "catalog.xml": COMPONENT_CATALOG,
                     "checkfan.err.xml": ERROR_CATALOG}

    @classmethod
    def setUpClass(cls):
        cls.server_env = cls.lay_out_crontab()
        try:
            super().setUpClass()
        except BaseException:
            cls.remove_crontab()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.remove_crontab()

    def open_main(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("dataFrame", "survey.htm")

    def show(self, page):
        with self.browser.frame("dataFrame") as frame:
            frame.execute_script("location = arguments[0];", page)
        self.browser.wait_for_frame("dataFrame", page)

    def click_button(self, driver, label):
        driver.find_element("xpath", "//a[@class='button'][starts-with(normalize-space(.), \"%s\")]" % label).click()

    def other_window(self, main):
        self.browser.wait(lambda d: len(d.window_handles) == 2, "a second window")
        return [handle for handle in self.browser.driver.window_handles if handle != main][0]

    def back_to_one_window(self, main):
        driver = self.browser.driver
        self.browser.wait(lambda d: len(d.window_handles) == 1, "the window to close")
        driver.switch_to.window(main)

    def test_schedule_windows(self):
        from selenium.webdriver.support.ui import Select
        driver = self.browser.driver
        main = driver.current_window_handle
        self.open_main()
        # The capture window: the survey page's button, else opened as it does.
        with self.browser.frame("dataFrame") as frame:
            buttons = frame.find_elements("css selector", "input[type=button][value='Schedule Captures']")
            if buttons:
                buttons[0].click()
            else:
                frame.execute_script("window.open('schedule.htm','schedule','width=400,height=500');")
        driver.switch_to.window(self.other_window(main))
        self.browser.wait(lambda d: d.find_elements("name", "scheduleForm"), "the schedule form")
        self.assertIn("Schedule Captures", driver.find_element("css selector", "span.head").text)
        self.assertIn("Not currently scheduled", driver.page_source)
        self.click_button(driver, "Cancel")
        self.back_to_one_window(main)

        self.show("quicktest.htm")
        with self.browser.frame("dataFrame") as frame:
            frame.find_element("css selector", "input[type=button][onclick*='schedule.htm?'][onclick*='task=quicktest']").click()
        driver.switch_to.window(self.other_window(main))
        self.browser.wait(lambda d: d.find_elements("name", "scheduleForm"), "the schedule form")
        months = driver.find_element("id", "monthField")
        self.assertFalse(months.is_displayed())
        Select(driver.find_element("name", "scheduleMode")).select_by_value("Monthly")
        self.assertTrue(months.is_displayed())
        self.assertFalse(driver.find_element("id", "weekdayField").is_displayed())
        for name in ("January", "July", "day5", "day20"):
            driver.find_element("name", name).click()
        Select(driver.find_element("name", "hour")).select_by_visible_text("03")
        Select(driver.find_element("name", "minute")).select_by_visible_text("04")
        self.assertEqual(self.browser.console_errors(), [])
        self.click_button(driver, "OK")
        self.back_to_one_window(main)
        self.assertEqual(self.read_table(), OTHER_LINES + self.task_line("4 3 5,20 1,7 *", " -rq"))
        self.browser.assert_no_console_errors()

    # The month and day boxes of the schedule window whose label does not
    # follow them on their line.
    BOXES_APART = """
        return Array.from(document.querySelectorAll('#monthField input[type=checkbox]')).filter(box => {
          var label = box.nextSibling;
          if (!label || label.nodeType != Node.TEXT_NODE)
            return true;
          var range = document.createRange();
          range.selectNodeContents(label);
          var text = range.getClientRects()[0], own = box.getBoundingClientRect();
          return !text || text.top >= own.bottom || text.left < own.right - 1;
        }).map(box => box.name);"""

    def test_each_monthly_box_stands_beside_its_label(self):
        # At every width of the capture's window, each month and day box
        # keeps its label on its line: a line ends only between boxes.
        from selenium.webdriver.support.ui import Select
        driver = self.browser.driver
        main = driver.current_window_handle
        self.open_main()
        with self.browser.frame("dataFrame") as frame:
            frame.find_element("css selector", "input[type=button][value='Schedule Captures']").click()
        driver.switch_to.window(self.other_window(main))
        try:
            self.browser.wait(lambda d: d.find_elements("name", "scheduleForm"), "the schedule form")
            Select(driver.find_element("name", "scheduleMode")).select_by_value("Monthly")
            apart, widths = {}, set()
            for width in range(360, 1000, 20):
                driver.set_window_size(width, 600)
                widths.add(driver.execute_script("return window.innerWidth;"))
                names = driver.execute_script(self.BOXES_APART)
                if names:
                    apart[width] = names
            self.assertGreater(len(widths), 10, "the window kept its width")
            self.assertEqual(apart, {})
            self.assertEqual(self.browser.console_errors(), [])
        finally:
            driver.close()
            driver.switch_to.window(main)

    def entry_rows(self, frame):
        return frame.execute_script(
            "return Array.from(document.querySelectorAll('#table0 tr')).slice(1).filter(r => r.cells.length)"
            ".map(r => Array.from(r.cells).slice(1).map(c => c.textContent.trim()));")

    def test_management_log_view_and_clear(self):
        # Runs after test_management_log_saves_itself (names in order), which
        # needs the seeded entries this one clears.
        driver = self.browser.driver
        main = driver.current_window_handle
        self.open_main()
        self.show("hvllog.htm")
        severities_script = ("return ['hvl1', 'hvl2', 'hvl3'].map(n => document.getElementsByName(n)[0]"
                             ".closest('tr').cells[1].textContent);")
        with self.browser.frame("dataFrame") as frame:
            rows = self.entry_rows(frame)
            self.assertGreaterEqual(len(rows), 3)
            before = frame.execute_script(severities_script)
            # The default machine's first entry is informational, the others
            # are repaired already.
            self.assertNotEqual(before[0], "Repaired")
            frame.find_element("name", "hvl1").click()
            frame.find_element("name", "hvl2").click()
            # The form's last field is the page token the server puts there.
            token = frame.find_element("name", "pageToken").get_attribute("value")
            self.click_button(frame, "Set Selected Items To")
        self.browser.wait_for_frame("dataFrame", "hvl2=on&hvl1=on&pageToken=" + token)
        with self.browser.frame("dataFrame") as frame:
            severities = frame.execute_script(severities_script)
            self.assertEqual(severities[:2], ["Repaired", "Repaired"])
            self.assertEqual(severities[2], before[2], "an entry not ticked keeps its severity")

            # A heading click sorts by that column, a second one turns it round.
            frame.find_element("xpath", "//table[@id='table0']//td[normalize-space(.)='Count']").click()
            counts = [int(row[4]) for row in self.entry_rows(frame)]
            self.assertEqual(counts, sorted(counts))
            frame.find_element("xpath", "//table[@id='table0']//td[normalize-space(.)='Count']").click()
            counts = [int(row[4]) for row in self.entry_rows(frame)]
            self.assertEqual(counts, sorted(counts, reverse=True))

            self.click_button(frame, "Add Maintenance Note...")
        driver.switch_to.window(self.other_window(main))
        self.browser.wait(lambda d: d.find_elements("name", "maintenanceNote"), "the note form")
        driver.find_element("name", "maintenanceNote").send_keys("Replaced fan 3 <ok>")
        self.click_button(driver, "Post To HVL")
        self.back_to_one_window(main)
        # The frame has no body for a moment while the log loads again.
        self.browser.wait(lambda d: "Replaced fan 3 <ok>" in d.execute_script(
            "var body = window.frames.dataFrame.document.body;"
            "return body ? body.textContent : '';"), "the note in the log")

        # Clear, confirmed: one entry saying so.
        with self.browser.frame("dataFrame") as frame:
            self.click_button(frame, "Clear HVL")
        self.assertIn("clear the entire contents of the HVL", self.browser.accept_dialog())
        driver.switch_to.default_content()
        self.browser.wait(lambda d: d.execute_script(
            "var rows = window.frames.dataFrame.document.querySelectorAll('#table0 tr');"
            "return rows.length == 2 && rows[1].textContent.indexOf('HVL Cleared') >= 0;"), "the cleared log")
        self.browser.assert_no_console_errors()

    def test_management_log_saves_itself(self):
        self.open_main()
        with self.browser.frame("headerFrame") as page:
            page.find_element("css selector", "#tab3 a").click()
        self.browser.wait_for_frame("menuFrame", "logmenu.htm")
        self.show("hvllog.htm")
        self.save_as("managementlog")
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        self.browser.wait_for_frame("dataFrame", "hvllog.htm?saveConfig=0")
        with open(self.server.program_file("managementlog.html")) as saved:
            text = saved.read()
        self.assertIn("System Fan Failure", text)
        self.browser.assert_no_console_errors()

    def open_help_item(self, number):
        with self.browser.frame("headerFrame") as page:
            page.find_element("css selector", "#tab4 a").click()
        self.browser.wait_for_frame("menuFrame", "help/helpmenu.htm")
        with self.browser.frame("menuFrame") as menu:
            link = menu.find_element("id", "item%d" % number)
            href = link.get_attribute("href")
            link.click()
        self.browser.wait_for_frame("dataFrame", href.rsplit("/", 1)[1])
        return href

    def open_error_codes(self):
        self.open_help_item(1)
        self.browser.wait(lambda d: d.execute_script(
            "var f = window.frames.dataFrame.frames.codeFrame; return !!f && "
            "f.location.href.endsWith('help/errorcode.htm') && f.document.readyState == 'complete';"),
            "the error codes")

    def test_the_error_code_headings_stand_over_their_columns(self):
        # At 1280 x 800: each column heading (a table of the heading frame)
        # spans its column of rows (a table of the code frame) within a
        # pixel or two, and the first row starts right under the headings.
        self.browser.screen(1280, 800)
        try:
            self.open_main()
            self.open_error_codes()
            self.browser.driver.switch_to.default_content()
            boxes = self.browser.driver.execute_script(
                "var page = window.frames.dataFrame;"
                "function box(cell, frame) { var r = cell.getBoundingClientRect();"
                "  var top = page.document.getElementsByName(frame)[0].getBoundingClientRect().top;"
                "  return [r.left, r.right, r.top + top, r.bottom + top]; }"
                "return [Array.from(page.frames.errorButtonFrame.document.querySelectorAll('td.heading'))"
                "          .map(c => box(c, 'errorButtonFrame')),"
                "        Array.from(page.frames.codeFrame.document.querySelector('tr').children)"
                "          .map(c => box(c, 'codeFrame'))];")
        finally:
            self.browser.screen_reset()
        headings, cells = boxes
        self.assertEqual(len(headings), 4)
        self.assertEqual(len(cells), 4)
        for heading, cell in zip(headings, cells):
            self.assertLessEqual(abs(heading[0] - cell[0]), 2, (heading, cell))
            self.assertLessEqual(abs(heading[1] - cell[1]), 2, (heading, cell))
        band = min(c[2] for c in cells) - max(h[3] for h in headings)
        self.assertGreaterEqual(band, 0, boxes)
        self.assertLessEqual(band, 8, boxes)
        self.browser.assert_no_console_errors()

    def test_error_codes_and_help_items(self):
        self.open_main()
        self.open_error_codes()
        with self.browser.frame("dataFrame", "codeFrame") as codes:
            colours = codes.execute_script("return Array.from(document.querySelectorAll('tr')).map(r => r.bgColor);")
            self.assertEqual(colours, ["#eeeeee", ""])
        for code, found in (("4712", True), ("9999", False)):
            with self.browser.frame("dataFrame", "errorButtonFrame") as buttons:
                field = buttons.find_element("name", "errorCode")
                field.clear()
                field.send_keys(code)
                self.click_button(buttons, "Find Error Codes")
            if found:
                self.browser.wait(lambda d: d.execute_script(
                    "return window.frames.dataFrame.frames.codeFrame.location.hash;") == "#4712", "the code")
            else:
                self.assertEqual(self.browser.accept_dialog(), "String '9999' not found")
        self.browser.assert_no_console_errors()

        # Every item of the menu opens a page of its own.
        for number in range(3):
            href = self.open_help_item(number)
            with self.browser.frame("dataFrame") as page:
                text = page.find_element("tag name", "body").text if number != 1 else page.page_source
                self.assertNotIn("Not Found", text, href)
                if number == 2:
                    self.assertIn("libcheckfan.so", text)
                    self.assertIn("Turns the fan", text)
                if number == 0:
                    self.assertIn("Diagnostics Help", text)
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    unittest.main()
