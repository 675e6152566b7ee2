"""The custom-test page, the parameter form, the script loader and the
script editor in a headless browser, against "sentrid -w now" with the real
engine and the sample component (two devices, "sample0" and "sample1", of
class "sample"; its test "pass" takes the int parameter "steps")."""

import html
import os
import re
import ssl
import time
import unittest
import urllib.parse
import urllib.request

import sentridbrowser as sb

ORIGIN = "https://127.0.0.1:%d" % sb.HTTPS_PORT
CUSTOM = ("dataFrame", "customFrame", "testFrame")
BUTTONS = ("dataFrame", "customFrame", "buttonFrame")
PARAMETERS = ("dataFrame", "parmFrame")


class SampleServer(sb.SentridServer):
    """The harness's server with the real engine and the sample component."""

    def _lay_out(self):
        super()._lay_out()
        sample = os.environ["SAMPLE_COMPONENT_DIR"]
        for name in ("libchecksample.so", "checksample.en.xml", "checksample.err.xml"):
            os.symlink(os.path.join(sample, name), self.program_file(name))


class CustomPages(sb.BrowserTestCase):
    real_engine = True
    server_class = SampleServer

    # ---- helpers ----

    def post(self, page, fields):
        """The body of a POST from a page of the server (as a browser sends it)."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        request = urllib.request.Request(ORIGIN + "/diagnostics/" + page,
                                         data=urllib.parse.urlencode(fields).encode(),
                                         headers={"Origin": ORIGIN})
        with urllib.request.urlopen(request, context=context, timeout=60) as reply:
            return reply.read().decode("latin-1")

    def job_status(self):
        body = self.post("passthru.htm", {"xmlCommand": "<diagJobStatus/>"})
        shown = body[body.find("<pre id='reply'>"):body.find("</pre>")]
        return html.unescape(shown)

    def wait_for_job(self, device, test, attribute, value):
        """Waits until the job's entry for the test has finished; checks the attribute."""
        pattern = re.compile(r"<diagUpdate[^>]*>|<diagUpdate[^>]*/>")
        entry = None
        deadline = time.monotonic() + sb.TIMEOUT
        while time.monotonic() < deadline:
            status = self.job_status()
            for candidate in pattern.findall(status):
                if ('device="%s"' % device) in candidate and ('test="%s"' % test) in candidate:
                    entry = candidate
            if entry and 'percentComplete="100"' in status:
                break
            time.sleep(0.5)
        self.assertIsNotNone(entry, "no job entry for %s/%s:\n%s" % (device, test, self.job_status()))
        self.assertIn('%s="%s"' % (attribute, value), entry)
        return entry

    def wait_idle(self):
        deadline = time.monotonic() + sb.TIMEOUT
        while time.monotonic() < deadline:
            status = self.job_status()
            if 'currentState="running"' not in status or 'percentComplete="100"' in status:
                return
            time.sleep(0.5)
        self.fail("the engine's job still runs after %d s:\n%s" % (sb.TIMEOUT, self.job_status()))

    def open_custom_test(self):
        self.wait_idle()
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        with self.browser.frame("dataFrame") as page:
            page.execute_script("location = 'customframe.htm';")
        self.browser.wait(lambda d: self._ready(CUSTOM, "customtest.htm") and self._ready(BUTTONS, "custombuttons.htm"),
                          "the custom-test frames")

    def open_expanded(self):
        """The custom-test page with every block of the tree open."""
        self.open_custom_test()
        with self.browser.frame(*BUTTONS) as page:
            page.find_element("id", "expand_collapse").click()

    def _ready(self, frames, ending):
        driver = self.browser.driver
        driver.switch_to.default_content()
        try:
            for name in frames:
                driver.switch_to.frame(name)
            return driver.execute_script(
                "return location.href.replace(/pageToken=[0-9A-F]{32}&/, '').endsWith(arguments[0]) && "
                "document.readyState == 'complete';", ending)
        except Exception:
            return False
        finally:
            driver.switch_to.default_content()

    def show_parameters(self, device, test):
        with self.browser.frame(*CUSTOM) as page:
            page.execute_script(
                "var box = document.getElementsByName(arguments[0])[0]; box.parentNode.click();",
                device + "-" + test)
        self.browser.wait(lambda d: self._ready(PARAMETERS, "parameters.htm?device=%s&test=%s" % (device, test)),
                          "the parameter form")

    def enter_parameter(self, name, value, key=None):
        """Types the value and leaves the field (or presses the key in it;
        "" leaves the field focused with the value typed)."""
        from selenium.webdriver.common.keys import Keys
        with self.browser.frame(*PARAMETERS) as page:
            field = page.find_element("name", name)
            field.send_keys(Keys.CONTROL, "a")
            field.send_keys(value)
            if key != "":
                field.send_keys(key or Keys.TAB)

    def wait_saved(self):
        """Waits until the edits of the form shown are stored."""
        with self.browser.frame(*PARAMETERS) as page:
            page.execute_async_script(
                "var done = arguments[arguments.length - 1]; saveParameters().then(function() { done(true); });")

    def wait_stored(self, name, value, device="sample0", test="pass"):
        """Waits until the form, asked again, shows the value as stored."""
        self.wait_saved()
        with self.browser.frame(*PARAMETERS) as page:
            page.execute_script("location.reload();")
        script = ("return location.href.replace(/pageToken=[0-9A-F]{32}&/, '').endsWith(arguments[2]) && "
                  "document.readyState == 'complete' && "
                  "document.getElementsByName(arguments[0]).length > 0 && "
                  "document.getElementsByName(arguments[0])[0].value == arguments[1];")
        ending = "parameters.htm?device=%s&test=%s" % (device, test)

        def stored(driver):
            try:
                with self.browser.frame(*PARAMETERS) as page:
                    return page.execute_script(script, name, value, ending)
            except Exception:
                return False
        self.browser.wait(stored, "the stored value " + value)

    def stored_on_form(self, name):
        with self.browser.frame(*PARAMETERS) as page:
            return page.execute_script("var f = document.getElementsByName(arguments[0])[0]; return f ? f.value : null;",
                                       name)

    # ---- tests ----

    def test_0_the_test_tree_gets_the_room_the_controls_leave(self):
        # On a wide and on a small screen the controls' frame is as tall as
        # its controls (the last of them whole inside it), and the tree's
        # frame gets the rest of the page.
        script = ("var set = window.frames.dataFrame.frames.customFrame;"
                  "var buttons = set.frames.buttonFrame, tree = set.frames.testFrame;"
                  "var last = buttons.document.body.lastElementChild.getBoundingClientRect();"
                  "return {page: set.innerHeight, buttons: buttons.innerHeight, tree: tree.innerHeight,"
                  "        controls: Math.ceil(last.bottom)};")
        for width, height in ((1280, 800), (800, 600)):
            self.browser.screen(width, height)
            try:
                self.open_custom_test()
                self.browser.driver.switch_to.default_content()
                # The controls' page has run its load handlers.
                self.browser.wait(lambda d: d.execute_script(
                    "return window.frames.dataFrame.frames.customFrame.frames.buttonFrame"
                    ".performance.timing.loadEventEnd > 0;"), "the controls' page loaded")
                frames = self.browser.driver.execute_script(script)
            finally:
                self.browser.screen_reset()
            with self.subTest(screen=(width, height)):
                self.assertLessEqual(frames["controls"], frames["buttons"], frames)
                self.assertLessEqual(frames["buttons"], frames["controls"] + 16, frames)
                self.assertGreaterEqual(frames["tree"], frames["page"] - frames["buttons"] - 8, frames)
        self.browser.assert_no_console_errors()

    def test_1_form_values_reach_the_job(self):
        self.open_custom_test()
        with self.browser.frame(*BUTTONS) as page:
            page.find_element("id", "expand_collapse").click()
        with self.browser.frame(*CUSTOM) as page:
            shown = page.execute_script(
                "return Array.from(document.querySelectorAll('div[id^=menu]')).map(d => d.style.display);")
        self.assertTrue(shown and all(display == "inline" for display in shown), shown)

        self.show_parameters("sample0", "pass")
        self.assertEqual(self.stored_on_form("steps"), "0")
        self.enter_parameter("steps", "abc")
        self.assertEqual(self.browser.accept_dialog(), "Please only input numeric values")
        self.browser.wait(lambda d: self._ready(PARAMETERS, "parameters.htm?device=sample0&test=pass"),
                          "the parameter form again")
        self.enter_parameter("steps", "3")
        self.wait_stored("steps", "3")
        with self.browser.frame(*CUSTOM) as page:
            page.find_element("name", "sample0-pass").click()
        with self.browser.frame(*BUTTONS) as page:
            page.execute_script("submitTest();")
        self.wait_for_job("sample0", "pass", "steps", "3")
        # The header shows the status tab.
        self.browser.wait(lambda d: d.execute_script(
            "return window.frames['headerFrame'].currenttab == 2;"), "the status tab")
        self.browser.wait_for_frame("menuFrame", "statusmenu.htm")
        self.browser.assert_no_console_errors()

    def test_2_check_all_ticks_every_box(self):
        self.open_custom_test()
        with self.browser.frame(*BUTTONS) as page:
            page.execute_script("checkAll();")
        with self.browser.frame(*CUSTOM) as page:
            boxes = page.execute_script(
                "return Array.from(document.querySelectorAll('form[name=customTestForm] input[type=checkbox]'))"
                ".map(b => b.checked);")
        self.assertGreater(len(boxes), 2)
        self.assertTrue(all(boxes), boxes)
        self.browser.assert_no_console_errors()

    def test_3_saved_custom_test_runs_from_the_loader(self):
        self.open_expanded()
        self.show_parameters("sample1", "pass")
        self.enter_parameter("steps", "5")
        self.wait_stored("steps", "5", device="sample1")
        with self.browser.frame(*CUSTOM) as page:
            page.find_element("name", "sample1-pass").click()
            page.execute_script("saveAsScript();")
        self.browser.wait(lambda d: os.path.exists(self.server.program_file("customTest.src.xml")), "the saved script")
        # The form changes after the save; the script keeps its values.
        self.post("parameters.htm", {"device": "sample1", "test": "pass", "steps": "7"})
        self.browser.open(self.server.url("/diagnostics/scriptload.htm"))
        select = self.browser.driver.find_element("name", "foundScripts")
        from selenium.webdriver.support.ui import Select
        Select(select).select_by_value("customTest.src.xml")
        self.browser.driver.execute_script("validate();")
        self.wait_for_job("sample1", "pass", "steps", "5")
        self.browser.assert_no_console_errors()

    def test_4_editor_saves_a_project_the_loader_lists(self):
        self.wait_idle()
        self.browser.open(self.server.url("/diagnostics/scripteditor.htm"))
        self.browser.wait(lambda d: self._ready(("dataFrame", "projectFrame"), "scripterproject.htm")
                          and self._ready(("dataFrame", "scripterHeaderFrame"), "scripterheader.htm"), "the editor")
        with self.browser.frame("dataFrame", "projectFrame") as page:
            for device in ("sample0", "sample1"):
                page.find_element("xpath", "//div[@onclick][contains(., '%s')]" % device).click()
            self.assertEqual(page.find_element("id", "cart").text, "sample0, sample1")
        with self.browser.frame("dataFrame", "scripterHeaderFrame") as page:
            name = page.find_element("name", "filename")
            name.clear()
            name.send_keys("project.src.xml")
            page.execute_script("Save();")
        path = self.server.program_file("project.src.xml")
        self.browser.wait(lambda d: os.path.exists(path), "the project file")
        with open(path) as saved:
            text = saved.read()
        self.assertTrue(text.startswith('<diagRun testLoops="1" totalTestTime="0">\n'), text)
        self.assertIn('device="sample0" test="pass"', text)
        self.assertIn('device="sample1" test="pass"', text)
        self.assertTrue(text.endswith("</diagRun>"), text)
        self.browser.open(self.server.url("/diagnostics/scriptload.htm"))
        values = self.browser.driver.execute_script(
            "return Array.from(document.querySelectorAll('select[name=foundScripts] option')).map(o => o.value);")
        self.assertIn("project.src.xml", values)
        self.browser.assert_no_console_errors()

    def test_5_test_definition_runs_on_every_device_of_its_class(self):
        self.wait_idle()
        self.browser.open(self.server.url("/diagnostics/scripteditor.htm"))
        self.browser.wait(lambda d: self._ready(("dataFrame", "classFrame"), "testdefinition.htm"), "the class tree")
        with self.browser.frame("dataFrame", "classFrame") as page:
            page.execute_script("swap('menu0', 'image0');")
            page.find_element("name", "sample-pass").click()
        self.browser.wait(lambda d: self._ready(("dataFrame", "defiineParamFrame"), "tdefinitionparam.htm?device=sample&test=pass"),
                          "the class's parameter form")
        with self.browser.frame("dataFrame", "defiineParamFrame") as page:
            page.execute_script("document.body.setAttribute('data-before', '1');")
            field = page.find_element("name", "operation")
            field.send_keys("by class")
            page.execute_script("arguments[0].form.submit();", field)

        def stored(driver):
            try:
                with self.browser.frame("dataFrame", "defiineParamFrame") as page:
                    return page.execute_script(
                        "return document.readyState == 'complete' && !document.body.hasAttribute('data-before') && "
                        "document.getElementsByName('operation')[0].value == 'by class';")
            except Exception:
                return False
        self.browser.wait(stored, "the class's stored values")
        with self.browser.frame("dataFrame", "classFrame") as page:
            page.execute_script("runDefinition(false);")
        self.wait_for_job("sample0", "pass", "operation", "by class")
        self.wait_for_job("sample1", "pass", "operation", "by class")
        self.browser.assert_no_console_errors()

    def test_6_enter_and_the_pages_own_links_keep_an_edit(self):
        from selenium.webdriver.common.keys import Keys
        self.open_expanded()
        # Enter in a form of several fields stores the edit.
        self.show_parameters("sample0", "pass")
        self.enter_parameter("steps", "4", Keys.ENTER)
        self.wait_stored("steps", "4")
        # Another test's form, asked while the edit is still in its field.
        self.enter_parameter("steps", "6", "")
        self.show_parameters("sample1", "pass")
        self.show_parameters("sample0", "pass")
        self.assertEqual(self.stored_on_form("steps"), "6")
        self.browser.assert_no_console_errors()

    def test_7_begin_testing_runs_with_the_edit_in_its_field(self):
        self.open_expanded()
        self.show_parameters("sample1", "pass")
        self.enter_parameter("steps", "2", "")
        with self.browser.frame(*CUSTOM) as page:
            page.find_element("name", "sample1-pass").click()
        with self.browser.frame(*BUTTONS) as page:
            page.find_element("xpath", "//table[@onclick='submitTest();']//a").click()
        self.wait_for_job("sample1", "pass", "steps", "2")
        self.browser.assert_no_console_errors()

    def test_8_a_device_box_ticks_the_tests_it_lists(self):
        # The device's box ticks its own test boxes, whatever stands before
        # it in the form, and Begin Testing runs those tests and no other.
        self.post("parameters.htm", {"device": "sample0", "test": "pass", "steps": "8"})
        self.open_expanded()
        ticked = ("return Array.from(document.querySelectorAll('form[name=customTestForm] input[type=checkbox]'))"
                  ".filter(b => b.checked).map(b => b.name);")
        with self.browser.frame(*CUSTOM) as page:
            page.find_element("name", "sample0").click()
            self.assertEqual(page.execute_script(ticked), ["sample0", "sample0-pass", "sample0-fail"])
            page.find_element("name", "sample0").click()
            self.assertEqual(page.execute_script(ticked), [])
            page.find_element("name", "sample0").click()
        with self.browser.frame(*BUTTONS) as page:
            page.find_element("xpath", "//table[@onclick='submitTest();']//a").click()
        self.wait_for_job("sample0", "pass", "steps", "8")
        self.wait_for_job("sample0", "fail", "device", "sample0")
        self.assertNotIn('device="sample1"', self.job_status())
        self.browser.assert_no_console_errors()


def large_identification(categories=12, devices=3, tests=7):
    """An identification of 12 categories of 3 devices of 7 tests each: 36
    device boxes and 252 test boxes, about as many as a server shows."""
    flags = "interactive='0' localOnly='0' fieldtest='1' destructive='0' requiresMedia='0'"
    parts = ["<diagOutput type='idResult' percentComplete='100'>"]
    for c in range(categories):
        parts.append("<category name='category%d' caption='Category %d'>" % (c, c))
        for d in range(devices):
            name = "device%d_%d" % (c, d)
            parts.append("<device name='%s' caption='Device %d.%d' description='A device' component='libx.so'>"
                         % (name, c, d))
            parts.extend("<test name='test%d' caption='Test %d' description='A test' %s/>" % (t, t, flags)
                         for t in range(tests))
            parts.append("</device>")
        parts.append("</category>")
    parts.append("</diagOutput>")
    return "".join(parts)


class LargeTreeOnAScreen(sb.BrowserTestCase):
    """The custom-test page of a server with many devices on a window of
    1280 x 800 pixels: the opened tree shows a screenful of its rows."""
    program_files = {"scriptedengine.xml": "<script percentComplete='100' idFile='id.xml'/>",
                     "id.xml": large_identification()}

    def setUp(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)

    def test_the_opened_tree_shows_at_least_twenty_rows(self):
        self.open_main()
        with self.browser.frame("dataFrame") as page:
            page.execute_script("location = 'customframe.htm';")
        ready = "return location.href.endsWith(arguments[0]) && document.readyState == 'complete';"
        for frames, ending in ((CUSTOM, "customtest.htm"), (BUTTONS, "custombuttons.htm")):
            with self.browser.frame(*frames) as page:
                self.browser.wait(lambda d, e=ending: d.execute_script(ready, e), ending)
        with self.browser.frame(*BUTTONS) as page:
            page.find_element("id", "expand_collapse").click()
        with self.browser.frame(*CUSTOM) as page:
            rows = page.execute_script(
                "return Array.from(document.querySelectorAll('input[type=checkbox]')).filter(function(box) {"
                "  var r = box.getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight; }).length;")
            boxes = page.execute_script("return document.querySelectorAll('input[type=checkbox]').length;")
        self.assertEqual(boxes, 12 * 3 * 8)
        self.assertGreaterEqual(rows, 20)
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    unittest.main()
