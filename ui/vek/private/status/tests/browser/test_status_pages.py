"""The test status pages in a headless browser: jobs of the real engine
(the memory component with its driver stand-in preloaded, and the sample
component) started from the Test tab or the engine-command page and
followed on the Status tab, cancelled, tested again and answered; and a
job status of the scripted engine whose texts try to break the page."""

import os
import re
import time
import unittest

from selenium.common.exceptions import StaleElementReferenceException

import sentridbrowser as sb

BIN = os.environ.get("SENTRID_BIN_DIR", "")
SAMPLE = os.environ.get("SAMPLE_COMPONENT_DIR", "")



def run_command(test):
    return ("<diagRun caption='Sample'><runTest component='libchecksample.so' device='sample0' test='%s'/>"
            "</diagRun>" % test)


class StatusPageMixin:
    def status_text(self, element_id):
        # The frame may load its page again between the find and the read:
        # the element is then gone, and the next poll finds the new one.
        try:
            with self.browser.frame("dataFrame") as page:
                element = page.find_elements("id", element_id)
                return element[0].text if element else ""
        except StaleElementReferenceException:
            return ""

    def refresh_period(self):
        """The refresh period in seconds that the status line tells."""
        found = re.search(r"Refresh Rate: ([0-9]+) seconds", self.status_text("jobStatus"))
        self.assertIsNotNone(found, self.status_text("jobStatus"))
        return int(found.group(1))

    def wait_for_status(self, element_id, part, timeout=sb.TIMEOUT):
        self.browser.wait(lambda d: part in self.status_text(element_id),
                          "%s to show %r" % (element_id, part), timeout)

    def click_control(self, cell, label):
        # A refresh may write the cell again between finding the control and
        # clicking it: the control is then looked for again.
        for attempt in range(5):
            try:
                with self.browser.frame("dataFrame") as page:
                    for link in page.find_elements("css selector", "#%s a.button" % cell):
                        if link.text.strip() == label:
                            link.find_element("xpath", "ancestor::table[1]").click()
                            return
                break
            except StaleElementReferenceException:
                time.sleep(0.2)
        raise AssertionError("no %s control in #%s" % (label, cell))

    def send_command(self, command):
        """Submits an engine command through the engine-command page."""
        with self.browser.frame("dataFrame") as page:
            page.execute_script("location = 'passthru.htm';")
        self.browser.wait_for_frame("dataFrame", "passthru.htm")
        with self.browser.frame("dataFrame") as page:
            page.find_element("name", "xmlCommand").send_keys(command)
            page.find_element("css selector", "input[type=submit]").click()
        self.browser.wait_for_frame("dataFrame", "passthru.htm")

    def show_status(self):
        self.click_tab(2, "statusmenu.htm")
        self.browser.wait_for_frame("dataFrame", "status.htm")
        with self.browser.frame("headerFrame") as page:
            self.assertEqual(str(page.execute_script("return lasttab;")), "2")

    def end_job(self):
        """Cancels whatever still runs, so that the next job may start."""
        if "Cancel Testing" in self.status_text("cancelRetest"):
            self.click_control("cancelRetest", "Cancel Testing")
        self.wait_for_status("cancelRetest", "New Tests")


class RealEngine(StatusPageMixin, sb.BrowserTestCase):
    server_engine = os.path.join(BIN, "libjvri.so")
    program_links = {name: os.path.join(BIN, name)
                     for name in ("libcheckram.so", "checkbanks.en.xml", "checkbanks.err.xml")}
    program_links.update({name: os.path.join(SAMPLE, name)
                          for name in ("libchecksample.so", "checksample.en.xml", "checksample.err.xml")})
    program_files = {"diagconfig.xml": "<diagConfig><tc name='libcheckram.so' load='1'/>"
                                       "<tc name='libchecksample.so' load='1'/></diagConfig>"}
    server_env = sb.preload_env(os.environ.get("SENTRID_DRIVER_PRELOAD", ""))

    def open_quick_test(self):
        """The Test tab and its Quick Test link."""
        self.click_tab(1, "testmenu.htm")
        with self.browser.frame("menuFrame") as page:
            page.find_element("css selector", "a[href*='quicktest.htm']").click()
        self.browser.wait_for_frame("dataFrame", "quicktest.htm")

    def start_quick_test(self, device_prefix):
        self.open_main()
        self.open_quick_test()
        with self.browser.frame("dataFrame") as page:
            values = page.execute_script(
                "return Array.from(document.quickTestForm.deviceSelection.options).map(o => o.value);")
            chosen = [v for v in values if v.startswith(device_prefix)]
            self.assertTrue(chosen, values)
            page.execute_script("document.quickTestForm.deviceSelection.value = arguments[0];", chosen[0])
            page.find_element("xpath", "//a[normalize-space(.)='Begin Testing']/ancestor::table[1]").click()
        self.browser.wait_for_frame("menuFrame", "statusmenu.htm")
        self.browser.wait_for_frame("dataFrame", "status.htm")
        with self.browser.frame("headerFrame") as page:
            self.assertEqual(str(page.execute_script("return lasttab;")), "2")

    def row_pictures(self):
        with self.browser.frame("dataFrame") as page:
            return page.execute_script(
                "return Array.from(document.querySelectorAll('img[id^=gif]')).map(i => i.src.split('/').pop());")

    def test_a_memory_quick_test_passes(self):
        self.start_quick_test("MEM_DEVICE")
        self.wait_for_status("jobProgress", "100%", timeout=600)
        self.wait_for_status("jobStatus", "Testing Completed! - All tests passed", timeout=120)
        self.assertEqual(self.status_text("jobStatus"), "Testing Completed! - All tests passed")
        pictures = self.row_pictures()
        self.assertTrue(pictures)
        self.assertEqual(set(pictures), {"ok.gif"})
        self.browser.wait(lambda d: os.path.exists(self.server.program_file("testlog.xml"))
                          and os.path.exists(self.server.program_file("errorlog.xml")), "the saved logs")
        self.browser.assert_no_console_errors()

    def test_a_sample_quick_test_fails(self):
        self.start_quick_test("sample0")
        self.wait_for_status("jobStatus", "Testing Completed! - One or more tests failed", timeout=300)
        self.assertIn("failed.gif", self.row_pictures())
        with self.browser.frame("dataFrame") as page:
            titles = page.execute_script(
                "return Array.from(document.querySelectorAll('td[id^=state]'))"
                ".filter(c => c.innerHTML.indexOf('info.gif') >= 0).map(c => c.title);")
        self.assertTrue(titles)
        for title in titles:
            self.assertTrue(title.endswith(": See Error Log for more information"), title)
        self.browser.assert_no_console_errors()

    def test_cancel_then_retest(self):
        self.open_main()
        self.send_command(run_command("lock"))
        self.show_status()
        self.wait_for_status("cancelRetest", "Cancel Testing")
        self.click_control("cancelRetest", "Cancel Testing")
        self.browser.wait_for_frame("dataFrame", "status.htm")
        self.wait_for_status("jobStatus", "Testing aborted!")
        self.assertIn("New Tests", self.status_text("cancelRetest"))
        self.assertIn("Retest", self.status_text("retest"))
        self.click_control("retest", "Retest")
        self.wait_for_status("cancelRetest", "Cancel Testing")
        self.end_job()
        self.browser.assert_no_console_errors()

    def test_a_prompt_is_answered_from_the_status_page(self):
        self.open_main()
        self.send_command(run_command("prompt"))
        self.show_status()
        box_shown = "return getComputedStyle(parent.frames.dataFrame.document.getElementById('rootIt')).visibility;"
        self.browser.driver.switch_to.default_content()
        self.browser.wait(lambda d: d.execute_script(box_shown) == "visible", "the prompt box")
        with self.browser.frame("dataFrame") as page:
            self.assertIn("Is the sample light on?", page.find_element("id", "scrollContentIt").text)
            buttons = page.execute_script(
                "return Array.from(document.querySelectorAll('#scrollContentIt input[type=button]'))"
                ".map(b => [b.value.trim(), b.id]);")
            self.assertEqual(buttons, [["Yes", ""], ["No", "cancel"]])
            self.assertEqual(page.execute_script("return document.activeElement.name;"), "button0")
        # The refresh page stays while the question waits: a timer given to
        # it now, due a second after the refresh period, runs after a
        # reload the page had planned would have.
        period = self.refresh_period()
        self.browser.driver.switch_to.default_content()
        self.browser.driver.execute_script(
            "var w = window.frames['invisibleFrame']; w.stillHere = 1;"
            "w.setTimeout(function () { w.periodPassed = 1; }, arguments[0]);", (period + 1) * 1000)
        self.browser.wait(lambda d: d.execute_script(
            "var w = window.frames['invisibleFrame'];"
            "return !!w && (w.periodPassed === 1 || w.stillHere !== 1);"), "the refresh period to pass")
        self.assertEqual(self.browser.driver.execute_script("return window.frames['invisibleFrame'].stillHere;"), 1)
        with self.browser.frame("dataFrame") as page:
            page.find_element("name", "button0").click()
            self.assertEqual(page.execute_script(
                "return getComputedStyle(document.getElementById('rootIt')).visibility;"), "hidden")
        self.wait_for_status("state0", "passed")
        self.wait_for_status("cancelRetest", "New Tests")
        self.browser.assert_no_console_errors()

    def test_a_prompt_is_answered_from_the_prompt_page(self):
        self.open_main()
        self.send_command(run_command("prompt"))
        self.show_status()
        self.wait_for_status("scrollContentIt", "Is the sample light on?")
        # The separate prompt page shows the question of the last refresh.
        with self.browser.frame("commandFrame") as page:
            page.execute_script("location = 'userprompt.htm';")
        self.browser.wait_for_frame("commandFrame", "userprompt.htm")
        # The command frame takes no room in the frameset: its page is read
        # and its button pressed through the page's own script.
        with self.browser.frame("commandFrame") as page:
            self.assertEqual(page.execute_script("return document.title;"), "User Prompt")
            self.assertIn("Is the sample light on?",
                          page.execute_script("return document.getElementsByTagName('b')[0].textContent;"))
            buttons = page.find_elements("css selector", "form[name=promptForm] input[type=submit]")
            self.assertEqual([b.get_attribute("value") for b in buttons], ["Yes", "No"])
            page.execute_script("arguments[0].click();", buttons[0])
        self.wait_for_status("state0", "passed")
        self.wait_for_status("cancelRetest", "New Tests")
        self.browser.assert_no_console_errors()

    def test_the_quick_page_checks_its_numbers(self):
        self.open_main()
        self.open_quick_test()
        for value, alert in (("abc", "Please only input numeric values"),
                             ("0", "Please only input numeric values > 0")):
            with self.browser.frame("dataFrame") as page:
                page.execute_script(
                    "var f = document.quickTestForm;"
                    "Array.from(f.runMode).forEach(r => r.checked = r.value == 'loops');"
                    "f.testLoops.value = arguments[0];", value)
                page.find_element("xpath", "//a[normalize-space(.)='Begin Testing']/ancestor::table[1]").click()
            self.assertEqual(self.browser.accept_dialog(), alert)
        self.browser.assert_no_console_errors()


# (The scripted engine's replies are one a line: the unit tests cover a
# line break.)
NASTY = ("a &quot;q&quot; &apos;s&apos; line\u2028sep &lt;/script&gt;"
         "&lt;img src=x onerror=alert(1)&gt;")
NASTY_TEXT = "a \"q\" 's' line\u2028sep </script><img src=x onerror=alert(1)>"


class ScriptedJobStatus(StatusPageMixin, sb.BrowserTestCase):
    program_files = {
        "scriptedengine.xml": "<script percentComplete='100' jobReplies='jobs.txt'/>",
        "jobs.txt": ("<diagOutput type='jobStatus' caption='" + NASTY + "' currentState='running' "
                     "percentComplete='40'><diagUpdate loop='0' recordNum='1' TestCaption='" + NASTY +
                     "' description='" + NASTY + "' OperationCaption='" + NASTY + "' currentState='running' "
                     "percentComplete='40'/></diagOutput>\n"),
    }

    def test_engine_texts_show_as_text(self):
        self.open_main()
        self.show_status()
        self.wait_for_status("jobStatus", "Testing in Progress")
        with self.browser.frame("dataFrame") as page:
            caption = page.execute_script("return document.getElementById('caption0').textContent;")
            self.assertEqual(caption.replace("\u00a0", ""), NASTY_TEXT)
            self.assertEqual(page.execute_script("return document.getElementById('jobCaption').textContent;"),
                             NASTY_TEXT)
            self.assertEqual(page.execute_script("return document.querySelectorAll('img[src=x]').length;"), 0)
            self.assertEqual(page.execute_script("return document.getElementById('state0').textContent;"),
                             "running: " + NASTY_TEXT)
        from selenium.webdriver.support import expected_conditions
        self.assertFalse(expected_conditions.alert_is_present()(self.browser.driver))
        # A tab switch between two refreshes, and the header's About page in
        # the data frame: the refresh due meanwhile finds another page there,
        # leaves it alone and plans no other. The top window, which stays,
        # counts the refresh frame's loads: all, and those that found no
        # status page; from the first of these on, a clock of its own runs a
        # second past the refresh period, by when a planned refresh would
        # have loaded.
        period = self.refresh_period()
        self.browser.driver.switch_to.default_content()
        self.browser.driver.execute_script(
            "var due = arguments[0]; window.refreshLoads = 0; window.refreshesElsewhere = 0;"
            "document.getElementsByName('invisibleFrame')[0].addEventListener('load', function () {"
            "  window.refreshLoads++;"
            "  var data = window.frames['dataFrame'];"
            "  if (data && data.document.getElementById('jobStatus')) return;"
            "  if (window.refreshesElsewhere++ > 0) return;"
            "  window.loadsWhenFound = window.refreshLoads;"
            "  setTimeout(function () { window.loadsAfterPeriod = window.refreshLoads; }, due);"
            "});", (period + 1) * 1000)
        self.click_tab(0, "surveymenu.htm")
        with self.browser.frame("headerFrame") as page:
            page.find_element("css selector", "a[href='about.htm']").click()
        self.browser.wait_for_frame("dataFrame", "about.htm")
        self.browser.driver.switch_to.default_content()
        self.browser.wait(lambda d: d.execute_script("return window.loadsAfterPeriod !== undefined;"),
                          "a refresh period after a refresh found the About page", timeout=sb.TIMEOUT + period)
        loads = self.browser.driver.execute_script("return [window.loadsWhenFound, window.loadsAfterPeriod];")
        self.assertEqual(loads[0], loads[1], "refresh loads when the About page was found, a period later")
        self.assertTrue(self.browser.frame_location("dataFrame").endswith("about.htm"),
                        self.browser.frame_location("dataFrame"))
        self.browser.assert_no_console_errors()

    def test_saving_refuses_a_bad_name(self):
        self.open_main()
        self.show_status()
        with self.browser.frame("dataFrame") as page:
            page.execute_script("location = 'status.htm?saveAs=../outside';")
        self.assertIn("Error writing.", self.browser.accept_dialog())
        # The refused name answers 400: the browser reports that status of the page, and nothing else.
        errors = self.browser.console_errors()
        self.assertTrue(errors and all("status.htm" in e and "status of 400" in e for e in errors), errors)
        self.assertFalse(os.path.exists(os.path.join(self.server.scratch, "outside.html")))
        self.assertFalse(os.path.exists(os.path.join(self.server.program, "..", "outside")))
        # The header's save starts at the save-as page.
        with self.browser.frame("dataFrame") as page:
            page.execute_script("saveConfig();")
        self.browser.wait_for_frame("dataFrame", "filesave.htm")
        self.browser.assert_no_console_errors()


def job_rows(*percents):
    rows = "".join("<diagUpdate loop='0' recordNum='%d' TestCaption='row %d' currentState='running' "
                   "percentComplete='%d'/>" % (n, n, p) for n, p in enumerate(percents))
    return ("<diagOutput type='jobStatus' caption='Grows' currentState='running' percentComplete='%d'>%s"
            "</diagOutput>\n" % (sum(percents) // len(percents), rows))



LEFT_OUT_IDENTIFICATION = (
    "<diagOutput type='idResult' percentComplete='100'><category name='memory' caption='Memory'>"
    "<device name='mem0' caption='System board - DIMM 1,2 (0 to 1G of 2 x 512 MB)' class='Memory' "
    "component='libcheckram.so'><test name='march' caption='March' quick='1' complete='1' fieldtest='1' "
    "interactive='0' destructive='0'/></device>"
    "<device name='mem1' caption='System board - DIMM 1,2 (64G to 96G of 2 x 16384 MB)' class='Memory' "
    "component='libcheckram.so' listWithoutTests='1'/>"
    "</category></diagOutput>")


def finished_job(run_tests):
    """The engine's status of a job that ran these runTest elements (each
    row carries its runTest's attributes, as the engine's rows do) and
    passed."""
    import xml.sax.saxutils as su
    rows = "".join("<diagUpdate %s TestCaption='March' currentState='passed' percentComplete='100'/>" % " ".join(
        "%s=%s" % (name, su.quoteattr(value)) for name, value in attributes.items()) for attributes in run_tests)
    return ("<diagOutput type='jobStatus' caption='Quick Test' currentState='idle' percentComplete='100'>%s"
            "</diagOutput>\n" % rows)


class LeftOutDevicesOnTheStatusLine(StatusPageMixin, sb.BrowserTestCase):
    """The quick page's "All Devices" leaves out the memory that cannot be
    tested: the status line of the job it started says that a device was
    not tested, while that of another job does not."""
    program_files = {
        "scriptedengine.xml": "<script percentComplete='100' idFile='id.xml' runReply='running' jobReplies='jobs.txt'/>",
        "id.xml": LEFT_OUT_IDENTIFICATION,
        "jobs.txt": finished_job([{"device": "mem0", "test": "other", "component": "libcheckram.so"}]),
    }

    def submitted_runs(self):
        import xml.etree.ElementTree as et
        # A command's text may take more than one line of the log.
        runs = re.findall(r"<diagRun.*?</diagRun>", self.server.engine_log(), re.S)
        return [[dict(t.attrib) for t in et.fromstring(run) if t.tag == "runTest"] for run in runs]

    def test_the_status_line_says_the_job_left_a_device_out(self):
        self.open_main()
        self.click_tab(1, "testmenu.htm")
        with self.browser.frame("menuFrame") as page:
            page.find_element("css selector", "a[href*='quicktest.htm']").click()
        self.browser.wait_for_frame("dataFrame", "quicktest.htm")
        with self.browser.frame("dataFrame") as page:
            self.assertIn("64G to 96G of 2 x 16384 MB): it cannot be tested",
                          page.find_element("id", "leftOutDevices").text)
            page.execute_script("document.quickTestForm.deviceSelection.value = 'allDevices';")
            page.find_element("xpath", "//a[normalize-space(.)='Begin Testing']/ancestor::table[1]").click()
        self.browser.wait_for_frame("dataFrame", "status.htm")
        # Another job's status (the engine's reply until it is told the
        # job): nothing left out of it.
        self.wait_for_status("jobStatus", "Testing Completed!")
        self.assertEqual(self.status_text("jobStatus"), "Testing Completed! - All tests passed")
        runs = self.submitted_runs()
        self.assertEqual(len(runs), 1, self.server.engine_log())
        self.assertEqual([(t["device"], t["test"]) for t in runs[0]], [("mem0", "march")])
        # The status of the job the page started.
        with open(self.server.program_file("jobs.txt"), "w") as jobs:
            jobs.write(finished_job(runs[0]))
        self.wait_for_status("jobStatus", "not tested")
        self.assertEqual(self.status_text("jobStatus"),
                         "Testing Completed! - All tests passed - Devices the test page left out, not tested: 1")
        self.browser.assert_no_console_errors()


class BarsOfEveryRow(StatusPageMixin, sb.BrowserTestCase):
    """A job of six rows, four of them waiting at 0 %: the box of every
    row's bar is white inside, on the shaded rows as on the white ones, and
    keeps its sunken border of 2 pixels."""
    program_files = {
        "scriptedengine.xml": "<script percentComplete='100' jobReplies='jobs.txt'/>",
        "jobs.txt": job_rows(40, 0, 0, 0, 0, 100),
    }

    def test_a_bar_at_0_percent_keeps_its_box_in_every_row(self):
        self.open_main()
        self.show_status()
        self.wait_for_status("progress0", "40%")
        with self.browser.frame("dataFrame") as page:
            bars = page.execute_script(
                "return Array.from(document.querySelectorAll('div[id^=progress]')).map(bar => {"
                "  var box = getComputedStyle(bar.parentNode);"
                "  return [bar.id, bar.closest('tr').bgColor, bar.textContent.trim(), box.backgroundColor,"
                "          box.borderTopWidth, box.borderBottomStyle]; });")
        self.assertEqual([b[1] for b in bars], ["", "#eeeeee", "", "#eeeeee", "", "#eeeeee"])
        self.assertEqual([b[2] for b in bars], ["40%", "0%", "0%", "0%", "0%", "100%"])
        for bar in bars:
            self.assertEqual(bar[3:], ["rgb(255, 255, 255)", "2px", "inset"], bar)
        self.browser.assert_no_console_errors()


LONG_PATH = "/var/lib/diagnostics/" + "/".join(["a-rather-long-directory-name"] * 8) + "/errorlog.xml"


class LongFailureHeadline(StatusPageMixin, sb.BrowserTestCase):
    """A failed job whose engine could not write its log: the status line
    carries the file's whole path and wraps within the window (1280 pixels
    wide) instead of pushing the columns past its right edge."""
    program_files = {
        "scriptedengine.xml": "<script percentComplete='100' jobReplies='jobs.txt'/>",
        "jobs.txt": ("<diagOutput type='jobStatus' caption='Quick Test' currentState='idle' percentComplete='100'>"
                     "<diagUpdate loop='0' recordNum='1' TestCaption='Memory, Pattern' currentState='failed' "
                     "percentComplete='100'/><error caption='Unable to write to file'>" + LONG_PATH +
                     ": No space left on device</error></diagOutput>\n"),
    }

    def test_the_status_line_wraps_within_the_window(self):
        self.open_main()
        self.show_status()
        self.wait_for_status("jobStatus", "No space left on device")
        with self.browser.frame("dataFrame") as page:
            widths = page.execute_script(
                "var line = document.getElementById('jobStatus').getBoundingClientRect();"
                "return [document.documentElement.scrollWidth, document.documentElement.clientWidth, line.right];")
            self.assertLessEqual(widths[0], widths[1], widths)
            self.assertLessEqual(widths[2], widths[1], widths)
            self.assertGreater(page.execute_script("return document.getElementById('jobStatus').offsetHeight;"),
                               page.execute_script("return document.getElementById('state0').offsetHeight;"))
        self.browser.assert_no_console_errors()

class JobWithMoreRows(StatusPageMixin, sb.BrowserTestCase):
    program_files = {
        "scriptedengine.xml": "<script percentComplete='100' jobReplies='jobs.txt'/>",
        "jobs.txt": job_rows(10),
    }

    def rows(self):
        with self.browser.frame("dataFrame") as page:
            return page.execute_script("return document.querySelectorAll('img[id^=gif]').length;")

    def test_a_refresh_that_meets_more_rows_rebuilds_the_table(self):
        self.open_main()
        self.show_status()
        self.wait_for_status("jobProgress", "10%")
        self.assertEqual(self.rows(), 1)
        # A job of three rows starts elsewhere while the page shows one.
        with open(self.server.program_file("jobs.txt"), "w") as jobs:
            jobs.write(job_rows(50, 50, 50))
        self.wait_for_status("jobProgress", "50%")
        self.browser.wait(lambda d: self.rows() == 3, "the table to show three rows")
        self.assertEqual(self.status_text("caption2").strip(), "row 2")
        self.browser.assert_no_console_errors()


def complete_job(running, rows=260):
    """A complete test of `rows` tests whose rows up to `running` have
    passed, the rows `running` and `running` + 1 run, and the rest wait."""
    def state(n):
        if n < running:
            return "passed' percentComplete='100"
        if n <= running + 1:
            return "running' percentComplete='50"
        return "waiting' percentComplete='0"
    updates = "".join("<diagUpdate loop='0' recordNum='%d' TestCaption='Device %d, Test' currentState='%s'/>"
                      % (n, n, state(n)) for n in range(rows))
    return ("<diagOutput type='jobStatus' caption='Complete Test' currentState='running' percentComplete='%d' "
            "testLoops='1' elapsedTime='30'>%s</diagOutput>\n" % (running * 100 // rows, updates))


# Where the running row is: its top and bottom, and the list's visible
# area, in the page's coordinates.
ROW_AND_LIST = """
var list = document.getElementById('gif0').closest('div');
var row = document.getElementById('gif' + arguments[0]).closest('tr').getBoundingClientRect();
var area = list.getBoundingClientRect();
return {rowTop: row.top, rowBottom: row.bottom, listTop: area.top, listBottom: area.top + list.clientHeight,
        listHeight: area.height, scrollTop: list.scrollTop, windowHeight: window.innerHeight};
"""


class CompleteTestOnAScreen(StatusPageMixin, sb.BrowserTestCase):
    """A complete test of 260 tests on a window of 1280 x 800 pixels: the
    list of tests takes the height the window leaves below the status, and
    keeps the running test in view until the user scrolls it away."""
    program_files = {
        "scriptedengine.xml": "<script percentComplete='100' jobReplies='jobs.txt'/>",
        "jobs.txt": complete_job(120),
        # A refresh every second, not every ten as for a complete test.
        "diagconfig.xml": "<diagConfig><refresh rate='1000'/></diagConfig>",
    }

    def setUp(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)

    def run_at(self, running):
        with open(self.server.program_file("jobs.txt"), "w") as jobs:
            jobs.write(complete_job(running))
        self.wait_for_status("state%d" % running, "running")

    def where(self, row):
        with self.browser.frame("dataFrame") as page:
            return page.execute_script(ROW_AND_LIST, row)

    def assert_in_view(self, row):
        at = self.where(row)
        self.assertGreaterEqual(at["rowTop"], at["listTop"], at)
        self.assertLessEqual(at["rowBottom"], at["listBottom"], at)

    def test_the_running_test_stays_in_view_until_the_user_scrolls(self):
        self.open_main()
        self.show_status()
        self.wait_for_status("state120", "running")
        at = self.where(120)
        # The list reaches down to the bottom of the window.
        self.assertGreater(at["listHeight"], 300, at)
        self.assertLess(at["windowHeight"] - at["listTop"] - at["listHeight"], 40, at)
        self.assert_in_view(120)
        self.run_at(180)
        self.assert_in_view(180)

        # The user scrolls back to the first tests: the list stays there.
        with self.browser.frame("dataFrame") as page:
            page.execute_script("document.getElementById('gif0').closest('div').scrollTop = 0;")
        self.browser.wait(lambda d: self.where(0)["scrollTop"] == 0 and not self.page_value("followRunning"),
                          "the list to stay at the user's place")
        self.run_at(200)
        self.assertEqual(self.where(200)["scrollTop"], 0)

        # Once the user brings the running test into view, the list follows it again.
        with self.browser.frame("dataFrame") as page:
            page.execute_script("document.getElementById('gif200').scrollIntoView({block: 'center'});")
        self.browser.wait(lambda d: self.page_value("followRunning"), "the list to follow again")
        self.run_at(250)
        self.assert_in_view(250)
        self.browser.assert_no_console_errors()

    def page_value(self, name):
        with self.browser.frame("dataFrame") as page:
            return page.execute_script("return window[arguments[0]];", name)


class RetestOnAFreshServer(StatusPageMixin, sb.BrowserTestCase):
    """No job since the start: Retest says that there is nothing to repeat."""

    def test_retest_says_there_is_nothing_to_repeat(self):
        self.open_main()
        self.show_status()
        self.wait_for_status("jobStatus", "No tests running")
        self.wait_for_status("retest", "Retest")
        self.click_control("retest", "Retest")
        self.wait_for_status("retestNote", "Nothing to retest: no test has run since the program started.")
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    unittest.main()
