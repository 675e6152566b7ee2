"""The diagnostics window in a headless browser: the main frameset, the
header's tabs in each mode, the pages the frames and tabs reach (without a
console error), the save-as flow from a browser on the server, and the
factory station's script started by the header."""

import os
import subprocess
import unittest

import sentridbrowser as sb

FRAMES = ["invisibleFrame", "commandFrame", "headerFrame", "menuFrame", "dataFrame"]
# Each tab, its menu and the page the menu first brings up in the data
# frame, from the survey tab on.
TAB_PAGES = [(0, "surveymenu.htm", "survey.htm"), (1, "testmenu.htm", "quicktest.htm"),
             (2, "statusmenu.htm", "status.htm"), (3, "logmenu.htm", "errorlog.htm"),
             (4, "help/helpmenu.htm", "PercevaDiags.htm")]
TAB_IDS = "return Array.from(document.querySelectorAll('td[id^=tab]')).map(c => c.id).filter(i => /^tab[0-9]$/.test(i));"

# Each word of the condition legend (the white text of its rows) with the
# contrast of its computed colour against the ground it stands on: the
# first ancestor's background colour that is not transparent.
LEGEND_CONTRASTS = """
function rgb(text) { return text.match(/[\\d.]+/g).map(Number); }
function luminance(colour) {
  var c = rgb(colour).slice(0, 3).map(function(v) {
    v = v / 255;
    return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
  });
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
function ground(element) {
  for (var e = element; e; e = e.parentElement) {
    var colour = getComputedStyle(e).backgroundColor;
    var parts = rgb(colour);
    if (parts.length < 4 || parts[3] > 0)
      return colour;
  }
  return 'rgb(255, 255, 255)';
}
var found = [];
document.querySelectorAll('fieldset td').forEach(function(cell) {
  var font = cell.querySelector('font');
  if (!font || !cell.textContent.trim())
    return;
  var a = luminance(getComputedStyle(font).color), b = luminance(ground(font));
  found.push([cell.textContent.trim(), (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)]);
});
return found;
"""


class MainWindow(sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100'/>"}

    def test_frames_tabs_and_every_page_they_reach(self):
        self.open_main()
        driver = self.browser.driver
        names = driver.execute_script("return Array.from({length: window.frames.length}, (_, n) => window.frames[n].name);")
        self.assertEqual(names, FRAMES)
        self.assertEqual(driver.execute_script("return document.querySelector('frameset').rows;"), "0,0,150,*")
        self.assertEqual(driver.execute_script("return document.getElementsByName('headerFrame')[0].offsetHeight;"), 150)
        with self.browser.frame("headerFrame") as page:
            self.assertEqual(page.execute_script(TAB_IDS), ["tab0", "tab1", "tab2", "tab3", "tab4"])
        self.click_tab(1, "testmenu.htm")
        with self.browser.frame("headerFrame") as page:
            colours = page.execute_script(
                "return [0, 1].map(n => getComputedStyle(document.getElementById('tab' + n)).backgroundColor);")
            self.assertEqual(colours, ["rgb(0, 0, 0)", "rgb(0, 102, 153)"])
            self.assertEqual(page.execute_script("return currenttab;"), 1)
        # Every menu and every page its links and the header's links reach.
        for index, menu, first in TAB_PAGES[2:] + TAB_PAGES[:2]:
            self.click_tab(index, menu)
            self.browser.wait_for_frame("dataFrame", first)
            with self.browser.frame("menuFrame") as page:
                links = page.execute_script(
                    "return Array.from(document.querySelectorAll('a[target=dataFrame]')).map(a => a.href);")
            for link in links:
                with self.browser.frame("dataFrame") as page:
                    page.execute_script("location = arguments[0];", link)
                self.browser.wait_for_frame("dataFrame", link.rsplit("/", 1)[1])
            self.browser.assert_no_console_errors()
        for page in ("about.htm", "filesave.htm", "status.htm", "hvllog.htm", "testlog.htm", "quicktest.htm",
                     "completetest.htm", "customframe.htm", "xmldemo.htm", "debugenable.htm"):
            with self.browser.frame("dataFrame") as frame:
                frame.execute_script("location = arguments[0];", page)
            self.browser.wait_for_frame("dataFrame", page)
        self.browser.assert_no_console_errors()

    def test_each_tab_brings_up_its_page(self):
        # The page each tab's menu shows in the data frame; the test tab the
        # one last chosen, a test page already there staying.
        self.open_main()
        for index, menu, page in TAB_PAGES + TAB_PAGES[:1]:
            self.click_tab(index, menu)
            self.browser.wait_for_frame("dataFrame", page)
        self.click_tab(1, "testmenu.htm")
        self.browser.wait_for_frame("dataFrame", "quicktest.htm")
        with self.browser.frame("menuFrame") as page:
            page.find_element("css selector", "#item1").click()
        self.browser.wait_for_frame("dataFrame", "completetest.htm")
        self.click_tab(4, "help/helpmenu.htm")
        with self.browser.frame("menuFrame") as page:
            page.find_element("css selector", "#item2").click()
        self.browser.wait_for_frame("dataFrame", "tchelp.htm")
        self.click_tab(1, "testmenu.htm")
        self.browser.wait_for_frame("dataFrame", "completetest.htm")
        with self.browser.frame("menuFrame") as page:
            weights = page.execute_script(
                "return [0, 1, 2].map(n => getComputedStyle(document.getElementById('item' + n)).fontWeight);")
        self.assertEqual(weights, ["400", "700", "400"])
        # The menu again after a change of the test mode: the page stays.
        with self.browser.frame("dataFrame") as page:
            page.execute_script("window.stayedHere = true;")
        with self.browser.frame("menuFrame") as page:
            page.find_element("css selector", "input[name=testMode][value=unattended]").click()
        self.browser.wait_for_frame("menuFrame", "testmenu.htm")
        self.browser.wait(lambda d: d.execute_script(
            "var m = window.frames.menuFrame; return m.document.readyState == 'complete' && "
            "m.document.getElementById('item1').style.fontWeight == 'bold';"), "the menu's item marked again")
        with self.browser.frame("dataFrame") as page:
            self.assertTrue(page.execute_script("return window.stayedHere === true;"))
        # A change of the test mode draws the test page again for the new
        # mode (and back).
        for mode in ("interactive", "unattended"):
            with self.browser.frame("menuFrame") as page:
                page.find_element("css selector", "input[name=testMode][value=%s]" % mode).click()
            self.browser.wait(lambda d: d.execute_script(
                "var f = window.frames.dataFrame; return f.document.readyState == 'complete' && "
                "f.location.href.endsWith('completetest.htm') && f.stayedHere === undefined;"),
                "the complete test drawn again for " + mode)
            with self.browser.frame("dataFrame") as page:
                page.execute_script("window.stayedHere = true;")
        self.browser.assert_no_console_errors()

    def test_the_condition_legend_reads_on_its_ground(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        self.open_main()
        self.browser.wait_for_frame("menuFrame", "surveymenu.htm")
        with self.browser.frame("menuFrame") as page:
            found = page.execute_script(LEGEND_CONTRASTS)
        self.assertEqual([word for word, _ in found], ["Unknown", "OK", "Failed"])
        for word, contrast in found:
            self.assertGreaterEqual(contrast, 4.5, word)
        self.browser.assert_no_console_errors()

    def test_save_as_from_the_server_itself(self):
        self.server.engine_script(
            "<script percentComplete='100'><testResult TestCaption='Memory, Pattern' currentState='passed' "
            "percentComplete='100' testTime='0:01:02'/></script>")
        self.open_main()
        with self.browser.frame("headerFrame") as page:
            self.assertIn("saveConfig()", page.find_element("css selector", "#save a").get_attribute("onclick"))
        self.click_tab(2, "statusmenu.htm")
        report = self.server.program_file("report.html")
        self.save_as("report")
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        self.browser.wait_for_frame("dataFrame", "status.htm?saveConfig=0")
        with open(report) as saved:
            text = saved.read()
        self.assertTrue(text.startswith("<html><head></head><body><table><tr><td colspan=2>Version "), text)
        self.assertIn("<tr><td>Memory, Pattern</td><td>passed</td><td>100%</td><td>0:01:02</td></tr>", text)

        # The same name again: asked first; OK overwrites.
        self.server.engine_script(
            "<script percentComplete='100'><testResult TestCaption='Disk, Read' currentState='failed' "
            "percentComplete='40' testTime='0:00:09'/></script>")
        self.save_as("report")
        self.assertIn("File already exists.", self.browser.accept_dialog())
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        self.browser.wait_for_frame("dataFrame", "status.htm?saveConfig=0")
        with open(report) as saved:
            self.assertIn("<td>Disk, Read</td><td>failed</td><td>40%</td>", saved.read())

        # No name: a date-time name.
        self.save_as("")
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        dated = [f for f in os.listdir(self.server.program) if f.endswith(".html") and f[2:3] == "-"]
        self.assertEqual(len(dated), 1, os.listdir(self.server.program))
        self.assertRegex(dated[0], r"^\d\d-\d\d-\d{4}-\d\d-\d\d-\d\d\.html$")
        self.browser.assert_no_console_errors()

    def test_saving_on_the_server_serves_only_a_local_administrator(self):
        curl = ["curl", "-sk", "--max-time", "30", "-o", "/dev/null", "-w", "%{http_code}",
                "-H", "Origin: https://127.0.0.2:2381", "--interface", "127.0.0.2",
                "--data", "saAs=/tmp/probe", "https://127.0.0.2:2381/diagnostics/filesave.htm"]
        result = subprocess.run(curl, capture_output=True, text=True, timeout=60)
        self.assertIn(result.stdout, ("403", "302"), result.stderr)
        self.assertFalse(os.path.exists(self.server.program_file("probe.html")))


class WayIn(sb.BrowserTestCase):
    """The addresses a user starts from all end in the main window."""

    def assert_main_window(self):
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        self.assertIn(self.browser.driver.current_url,
                      (self.server.url("/diagnostics/"), self.server.url("/diagnostics/default.htm")))

    def test_each_address_and_the_home_link_open_the_main_window(self):
        for path in ("/diagnostics/diagstart.htm", "/diagnostics", "/diagnostics/", "/"):
            self.browser.open(self.server.url(path))
            self.assert_main_window()
            self.browser.assert_no_console_errors()
        with self.browser.frame("headerFrame") as page:
            home = page.find_element("css selector", "a[href='/']")
            self.assertEqual(home.text.strip(), "Device Home Page")
            home.click()
        self.browser.wait(lambda d: d.current_url == self.server.url("/diagnostics/"), "the home link")
        self.assert_main_window()
        self.browser.assert_no_console_errors()

    def test_the_configuration_pages_exit_goes_home_over_http(self):
        self.browser.open(self.server.url("/diagnostics/configframe.htm"))
        self.browser.wait_for_frame("configFrame", "diagconfig.htm")
        with self.browser.frame("configFrame") as page:
            page.find_element("xpath", "//a[@class='button' and normalize-space()='Exit']").click()
        # Port 2301 sends the browser on to HTTPS, where "/" is the main window.
        self.browser.wait(lambda d: d.current_url.startswith(self.server.url("/diagnostics/")), "the home page")
        self.assert_main_window()

    def test_the_start_window_still_sends_its_opener_to_the_main_window(self):
        self.browser.open(self.server.url("/diagnostics/blank.htm"))
        driver = self.browser.driver
        driver.execute_script("window.open('/diagnostics/diagstart.htm', 'diagStart', 'width=500,height=200');")
        self.browser.wait(lambda d: len(d.window_handles) == 1 and d.current_url.endswith("/diagnostics/default.htm"),
                          "the start window to close and its opener to show the main window")
        self.assert_main_window()
        self.browser.assert_no_console_errors()

    def test_error_pages_find_their_pictures(self):
        status, body = self.server.get("/nothing-here.htm")
        self.assertEqual(status, 404)
        self.assertIn("background=/webbum.gif", body)
        status, picture = self.server.get("/webbum.gif")
        self.assertEqual((status, picture[:6]), (200, "GIF89a"))
        self.browser.open(self.server.url("/nothing-here.htm"))
        self.browser.wait(lambda d: d.execute_script("return document.readyState == 'complete';"), "the error page")
        # The page's own 404, and the browser's own look for a site icon.
        errors = [e for e in self.browser.console_errors() if "/favicon.ico " not in e]
        self.assertEqual(len(errors), 1, errors)
        self.assertIn("nothing-here.htm", errors[0])
        with self.browser.frame() as page:
            self.assertTrue(page.execute_script(
                "var i = new Image(); i.src = '/webbum.gif'; return i.decode().then(() => i.naturalWidth > 0);"))


class FramePageAlone(sb.BrowserTestCase):
    """A page of the main window's frames opened on its own (a bookmark, a
    link opened in a new tab) brings up the main window with the page's tab
    and the page in it, under the main window's own address."""

    # page opened, the tab, its menu, the data frame's page
    CASES = (
        ("status.htm", 2, "statusmenu.htm", "status.htm"),
        ("statusmenu.htm", 2, "statusmenu.htm", "status.htm"),
        ("customtest.htm", 1, "testmenu.htm", "customframe.htm"),
        ("customframe.htm", 1, "testmenu.htm", "customframe.htm"),
        ("testlog.htm", 3, "logmenu.htm", "testlog.htm"),
        ("help/tchelp.htm", 4, "help/helpmenu.htm", "help/tchelp.htm"),
        ("header.htm", 0, "surveymenu.htm", "survey.htm"),
    )

    def test_each_page_opened_alone_shows_in_the_main_window(self):
        for page, tab, menu, data in self.CASES:
            with self.subTest(page=page):
                self.browser.open(self.server.url("/diagnostics/" + page))
                self.browser.wait(lambda d: d.current_url == self.server.url("/diagnostics/"), "the main window")
                self.browser.wait_for_frame("headerFrame", "header.htm")
                self.browser.wait_for_frame("menuFrame", menu)
                self.browser.wait_for_frame("dataFrame", data)
                with self.browser.frame("headerFrame") as header:
                    self.assertEqual(header.execute_script("return currenttab;"), tab)
                if data == "customframe.htm":
                    with self.browser.frame("dataFrame", "customFrame", "testFrame"):
                        self.browser.wait(lambda d: d.execute_script("return !!document.customTestForm;"),
                                          "the custom test's tree")
                self.browser.assert_no_console_errors()

    def test_a_fragment_that_names_no_page_changes_nothing(self):
        for fragment in ("#nothing.htm", "#__proto__", "#javascript:alert(1)"):
            self.browser.open(self.server.url("/diagnostics/" + fragment))
            self.browser.wait_for_frame("dataFrame", "survey.htm")
            self.browser.wait_for_frame("menuFrame", "surveymenu.htm")
            with self.browser.frame("headerFrame") as header:
                self.assertEqual(header.execute_script("return currenttab;"), 0)
            self.browser.assert_no_console_errors()


class SurveyOnly(sb.BrowserTestCase):
    program_files = {"diagconfig.xml": "<diagConfig><mode surveyOnly='1' envior='online'/></diagConfig>",
                     "idobject.xml": "<diagOutput type='idResult' percentComplete='100'/>"}

    def test_only_survey_log_and_help(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        with self.browser.frame("headerFrame") as page:
            # The default machine has the health driver: its management
            # log (the Log tab) stays.
            self.assertEqual(page.execute_script(TAB_IDS), ["tab0", "tab3", "tab4"])
        self.browser.assert_no_console_errors()


class Boot(sb.BrowserTestCase):
    server_env = {"QUILLON": "1"}

    def test_exit_and_no_print(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        with self.browser.frame("headerFrame") as page:
            links = page.execute_script("return Array.from(document.querySelectorAll('table[bgcolor] td[align=right] a')).map(a => a.textContent.trim());")
        self.assertEqual(links, ["Save", "About", "Exit"])
        self.browser.assert_no_console_errors()


class Factory(sb.BrowserTestCase):
    server_env = {"FACTORY": "1"}
    program_files = {
        "diagconfig.xml": "<diagConfig><src name='factory.xml'/></diagConfig>",
        "factory.xml": "<factory station='1'><src station='1' name='station1.xml'/></factory>",
        "station1.xml": "<diagRun><test device='memory'/></diagRun>",
    }

    def test_the_header_starts_the_stations_script_and_opens_status(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("menuFrame", "statusmenu.htm")
        with self.browser.frame("headerFrame") as page:
            self.assertEqual(page.execute_script("return currenttab;"), 2)
            row = page.execute_script("return document.querySelector('table[bgcolor] td[align=right]').innerHTML.trim();")
            self.assertEqual(row, "", "factory mode without debug output: an empty command row")
        self.assertIn('<test device="memory"/>', self.server.engine_log())
        self.assertIn("mount ", self.server.fake_calls())
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    unittest.main()
