"""The factory station in a headless browser: with FACTORY set the header
sends this station's script from a two-station "factory.xml" to the real
engine with the sample component; at the end of the job the status refresh
opens the verdict window "factoryWindow" and moves the station file on. And
the configuration check page with the verification stand-in beside the
program, and with one that hangs."""

import os

import sentridbrowser as sb

BIN = os.environ.get("SENTRID_BIN_DIR", "")
SAMPLE = os.environ.get("SAMPLE_COMPONENT_DIR", "")

SAMPLE_LINKS = {name: os.path.join(SAMPLE, name)
                for name in ("libchecksample.so", "checksample.en.xml", "checksample.err.xml")}


def station_script(caption):
    return ("<diagRun caption='%s'><runTest component='libchecksample.so' device='sample0' test='pass'/>"
            "<runTest component='libchecksample.so' device='sample1' test='pass'/></diagRun>" % caption)


STATIONS = ("<factory station='1'><src station='1' name='one.src.xml'/>"
            "<src station='2' name='two.src.xml'/></factory>")


def station_files(factory):
    """The program directory of a station: the configuration with the given
    factory settings, the station file and the two stations' scripts."""
    return {
        "diagconfig.xml": ("<diagConfig><tc name='libchecksample.so' load='1'/><src name='factory.xml'/>"
                           "<factory>%s</factory></diagConfig>" % factory),
        "factory.xml": STATIONS,
        "one.src.xml": station_script("Station one"),
        "two.src.xml": station_script("Station two"),
    }


class FactoryMixin:
    """A factory station with the real engine and the sample component."""
    server_engine = os.path.join(BIN, "libjvri.so")
    server_env = {"FACTORY": "1"}
    program_links = SAMPLE_LINKS

    def open_station(self):
        """The main window: its header sends the station's script and shows the status."""
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("dataFrame", "status.htm")

    def factory_window(self, timeout=300):
        """Switches to the verdict window once it is open; returns the main one."""
        main = self.browser.driver.current_window_handle
        self.browser.wait(lambda d: len(d.window_handles) > 1, "the verdict window", timeout)
        other = [h for h in self.browser.driver.window_handles if h != main][0]
        self.browser.driver.switch_to.window(other)
        self.browser.wait(lambda d: d.execute_script("return document.readyState;") == "complete",
                          "the verdict page")
        return main

    def stations(self):
        with open(self.server.program_file("factory.xml")) as text:
            return text.read()


class PassedStation(FactoryMixin, sb.BrowserTestCase):
    program_files = station_files("<screen width='640' height='480'/>")

    def test_the_verdict_window_opens_and_the_station_moves_on(self):
        self.open_station()
        main = self.factory_window()
        driver = self.browser.driver
        self.assertEqual(driver.execute_script("return window.name;"), "factoryWindow")
        self.assertTrue(driver.current_url.endswith("/diagnostics/redfail.htm"), driver.current_url)
        self.assertEqual(driver.execute_script("return document.body.getAttribute('bgcolor');"), "green")
        self.assertIn("PASSED", driver.execute_script("return document.body.innerText;"))
        self.assertIn("return to diagnostics", driver.execute_script("return document.body.innerText;"))
        self.browser.assert_no_console_errors()
        driver.switch_to.window(main)

        stations = self.stations()
        self.assertRegex(stations, r"<factory station=['\"]2['\"]")
        self.assertRegex(stations, r"<src station=['\"]1['\"] name=['\"]one.src.xml['\"] status=['\"]passed['\"]")
        self.assertNotIn("two.src.xml' status", stations.replace('"', "'"))
        self.browser.assert_no_console_errors()


SLOT_TEST_LOG = ("<diagOutput type='TestLog'>"
                 "<TestLogRecord test='fan' device='bay1' TestCaption='Fan in Slot 1' PassedCount='1'/>"
                 "<TestLogRecord test='disk' device='bay3' TestCaption='Disk &lt;b&gt;x&lt;/b&gt;' Slot='2' "
                 "FailedCount='1'/></diagOutput>")
SLOT_ERROR_LOG = ("<diagOutput type='ErrorLog'><ErrorLogRecord test='disk' device='bay3'>"
                  "<testResult test='disk' device='bay3' TestCaption='Disk &lt;b&gt;x&lt;/b&gt;'>"
                  "<error caption='Read &amp; verify' errorCode='0042'/></testResult></ErrorLogRecord></diagOutput>")
SLOT_JOB = ("<diagOutput type='jobStatus' caption='Station one' currentState='idle' percentComplete='100'>"
            "<diagUpdate device='bay1' test='fan' loop='0' recordNum='0' currentState='passed' TestCaption='Fan'/>"
            "</diagOutput>\n")


class SlotStation(FactoryMixin, sb.BrowserTestCase):
    """The slot screen on the logs of a scripted engine."""
    server_engine = None
    program_links = {}
    program_files = dict(station_files("<ErrorScreenSlots slots='4'/>"), **{
        "scriptedengine.xml": ("<script percentComplete='100' jobReplies='jobs.txt' "
                               "diagTestLogReply='fixture-testlog.xml' diagErrorLogReply='fixture-errorlog.xml'/>"),
        "jobs.txt": SLOT_JOB,
        "fixture-testlog.xml": SLOT_TEST_LOG,
        "fixture-errorlog.xml": SLOT_ERROR_LOG,
    })

    def test_the_slot_table(self):
        self.open_station()
        main = self.factory_window(timeout=sb.TIMEOUT)
        driver = self.browser.driver
        self.assertEqual(driver.execute_script("return window.name;"), "factoryWindow")
        self.assertTrue(driver.current_url.endswith("/diagnostics/redfail.htm"), driver.current_url)
        cells = driver.execute_script(
            "return Array.from(document.querySelectorAll('td[width]'))"
            ".map(c => [c.getAttribute('bgcolor') || '', c.innerText.replace(/\\s+/g, ' ').trim()]);")
        self.assertEqual(cells, [["lime", "slot 1 PASSED"], ["", "slot 2 EMPTY"],
                                 ["red", "slot 3 FAILED Disk <b>x</b> Read & verify 0042"], ["", "slot 4 EMPTY"]])
        self.assertIn("Final test status", driver.execute_script("return document.body.innerText;"))
        self.browser.assert_no_console_errors()
        driver.switch_to.window(main)
        self.assertRegex(self.stations(), r"<factory station=['\"]2['\"]")
        self.browser.assert_no_console_errors()


HANGING_AUDIT = """#!/bin/sh
echo started >> audit.log
sleep 600
"""


class ConfigurationCheck(sb.BrowserTestCase):
    server_env = {"SENTRID_SETUPAUDIT_TIMEOUT": "2"}

    def write_program(self, name, text):
        path = self.server.program_file(name)
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o755)

    def test_the_stand_in_passes_and_a_hanging_program_is_ended(self):
        # The stand-in beside the program; the default profile has no
        # expected configuration, so the machine passes.
        os.symlink(os.path.join(BIN, "setupaudit"), self.server.program_file("setupaudit"))
        self.browser.open(self.server.url("/diagnostics/setupaudit.htm"))
        self.browser.wait(lambda d: d.current_url.endswith("/diagnostics/default.htm"), "the start page")
        self.assertTrue(os.path.exists(self.server.program_file("actual.xml")))
        self.browser.assert_no_console_errors()

        # A program that never ends: the page is red after the time-out and
        # the next page is served.
        os.remove(self.server.program_file("setupaudit"))
        self.write_program("setupaudit", HANGING_AUDIT)
        self.browser.open(self.server.url("/diagnostics/setupaudit.htm"))
        driver = self.browser.driver
        self.assertEqual(driver.execute_script("return document.body.getAttribute('bgcolor');"), "red")
        self.assertIn("Configuration Verification", driver.execute_script("return document.body.innerText;"))
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        # The button goes on to the diagnostics.
        self.browser.open(self.server.url("/diagnostics/setupaudit.htm"))
        driver.find_element("css selector", "input[type=button]").click()
        self.browser.wait(lambda d: d.current_url.endswith("/diagnostics/default.htm"), "the start page")
        self.browser.assert_no_console_errors()
