"""The survey pages in a headless browser with the built engine: the level
chooser, a category alone, the compare view (equal choices refused, the
original configuration against the current one), the manage view (delete,
a surveyLog file), the header's save link, and the manage view's delete in
the boot environment, all without a console error."""

import os

import sentridbrowser as sb


def saved_survey(stamp, caption):
    return ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<diagOutput timeStamp='%d' timeStampCaption='%s'>\n"
            "<category name='system' caption='System'><property name='p' caption='P' value='%d'/></category>\n"
            "</diagOutput>\n" % (stamp, caption, stamp))


SAVED = {
    "survey20261201.xml": saved_survey(1764547200, "December 1"),
    "survey20261202.xml": saved_survey(1764633600, "December 2"),
    "survey20261203.xml": saved_survey(1764720000, "December 3"),
}

ROWS = "return document.querySelectorAll('tr[bgcolor]').length;"


class SurveyPageCase(sb.BrowserTestCase):
    """Helpers of the survey page tests."""

    def open_main(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("menuFrame", "surveymenu.htm")
        self.browser.wait_for_frame("dataFrame", "survey.htm")

    def data(self, script, *arguments):
        with self.browser.frame("dataFrame") as page:
            return page.execute_script(script, *arguments)

    def wait_data(self, script, what):
        def ready(driver):
            driver.switch_to.default_content()
            driver.switch_to.frame("dataFrame")
            try:
                return driver.execute_script("return document.readyState == 'complete' && (" + script + ");")
            finally:
                driver.switch_to.default_content()
        self.browser.wait(ready, what)

    def choose_level(self, level):
        from selenium.webdriver.support.ui import Select
        self.data("document.body.setAttribute('data-old', '1');")
        with self.browser.frame("menuFrame") as page:
            Select(page.find_element("name", "level")).select_by_value(level)
        # The menu posts the level, then draws the survey page again.
        self.wait_data("!document.body.hasAttribute('data-old')", "the survey page drawn again")
        self.browser.wait_for_frame("menuFrame", "surveymenu.htm")

    def click_view(self, radio):
        self.data("document.body.setAttribute('data-old', '1'); document.getElementById(arguments[0]).click();", radio)
        self.wait_data("!document.body.hasAttribute('data-old')", "the view " + radio)

    def submit_and_wait(self, script, *arguments):
        self.data("document.body.setAttribute('data-old', '1');" + script, *arguments)
        self.wait_data("!document.body.hasAttribute('data-old')", "the posted page")


IDENTIFICATION = (
    "<diagOutput type='idResult' percentComplete='100'>"
    "<category name='overview' caption='Overview'><property name='model' caption='Model' value='Rack 9'/></category>"
    "<category name='system' caption='System'>"
    "<structure name='board' caption='Board'><property name='speed' caption='Speed' value='2 GHz'/>"
    "<property name='bits' caption='Bits' value='64' techDetail='1'/>"
    "<property name='dump' caption='Dump' value='00 11 22' hexData='1'/></structure>"
    "</category>"
    "<category name='storage' caption='Storage'>"
    "<device name='disk' caption='Disk'><property name='size' caption='Size' value='1 TB'/></device>"
    "</category>"
    "</diagOutput>")


class SurveyLevels(SurveyPageCase):
    """The level and the category links, on a scripted identification with
    technical rows (the built engine finds none on the default machine)."""
    program_files = {"scriptedengine.xml": "<script percentComplete='100' idFile='id.xml'/>",
                     "id.xml": IDENTIFICATION}

    def test_level_and_category(self):
        self.open_main()
        summary_rows = self.data(ROWS)
        self.choose_level("Advanced")
        advanced_rows = self.data(ROWS)
        self.assertGreater(advanced_rows, summary_rows)
        self.choose_level("Summary")
        self.assertEqual(self.data(ROWS), summary_rows)

        # A category link shows that category alone.
        with self.browser.frame("menuFrame") as page:
            link = page.find_element("id", "item1")
            href = link.get_attribute("href")
            link.click()
        self.browser.wait_for_frame("dataFrame", href.rsplit("/", 1)[1])
        self.assertLess(self.data(ROWS), summary_rows)
        self.assertEqual(self.data("return document.querySelectorAll('table[width=\"100%\"]').length;"), 2)
        with self.browser.frame("headerFrame") as page:
            self.assertEqual(page.execute_script("return mostRecentPage;"), href.rsplit("/", 1)[1])

        # Back to every category.
        with self.browser.frame("menuFrame") as page:
            page.execute_script("Array.from(document.querySelectorAll('a[id^=item]'))"
                                ".find(a => a.getAttribute('href').replace(/pageToken=[0-9A-F]{32}&/, '') == "
                                "'survey.htm?category=').click();")
        self.browser.wait_for_frame("dataFrame", "survey.htm?category=")
        self.assertEqual(self.data(ROWS), summary_rows)

        self.browser.assert_no_console_errors()


# An identification of many categories: the survey menu needs more than a
# 1280 x 800 screen's height and shows a vertical scroll bar.
MENU_CATEGORIES = ["Architecture", "Asset Control", "Communication", "Graphics", "Input Devices", "Memory",
                   "Miscellaneous", "Operating System", "Resources", "System", "Storage", "Environment",
                   "Health", "Multimedia", "Network", "PCI Slots", "Power Supplies", "Cooling"]
MANY_CATEGORIES = ("<diagOutput type='idResult' percentComplete='100'>"
                   "<category name='overview' caption='Overview'/>"
                   + "".join("<category name='c%d' caption='%s'><property name='p' caption='P' value='1'/></category>"
                             % (n, caption) for n, caption in enumerate(MENU_CATEGORIES))
                   + "</diagOutput>")


class SurveyMenuLayout(SurveyPageCase):
    """The survey menu at 1280 x 800 with a vertical scroll bar."""

    program_files = {"scriptedengine.xml": "<script percentComplete='100' idFile='id.xml'/>", "id.xml": MANY_CATEGORIES}

    def test_the_menu_fits_its_frame_with_its_scroll_bar(self):
        # Nothing of the menu stands past the frame's right edge: no
        # horizontal scroll bar, the condition legend whole, and each
        # category name of one word on one line.
        self.browser.screen(1280, 800)
        try:
            self.open_main()
            with self.browser.frame("menuFrame") as page:
                self.browser.wait(lambda d: d.execute_script(
                    "return document.querySelectorAll('a[id^=item]').length > arguments[0];", len(MENU_CATEGORIES)),
                    "the category links")
                box = page.execute_script(
                    "var e = document.scrollingElement; var legend = document.querySelector('table.legend fieldset');"
                    "var r = legend.getBoundingClientRect();"
                    "var lines = Array.from(document.querySelectorAll('a[id^=item]'))"
                    "  .filter(a => !/ /.test(a.textContent.trim())).map(a => [a.textContent.trim(), a.getClientRects().length]);"
                    "return {scrollWidth: e.scrollWidth, clientWidth: e.clientWidth, scrollHeight: e.scrollHeight,"
                    "        clientHeight: e.clientHeight, legendLeft: r.left, legendRight: r.right, lines: lines};")
        finally:
            self.browser.screen_reset()
        self.assertGreater(box["scrollHeight"], box["clientHeight"], "the menu needs no vertical scroll bar: %s" % box)
        self.assertLessEqual(box["scrollWidth"], box["clientWidth"], box)
        self.assertGreaterEqual(box["legendLeft"], 0, box)
        self.assertLessEqual(box["legendRight"], box["clientWidth"], box)
        self.assertIn(["Communication", 1], box["lines"])
        for name, lines in box["lines"]:
            self.assertEqual(lines, 1, name)
        self.browser.assert_no_console_errors()


class SurveyPage(SurveyPageCase):
    real_engine = True
    program_files = dict(SAVED)

    def test_compare_manage_and_save(self):
        self.open_main()
        # Compare: equal choices are refused in the page.
        self.click_view("no")
        self.data("document.surveyForm.leftConfig.value = 'December 2';"
                  "document.surveyForm.rightConfig.value = 'December 2';"
                  "document.surveyForm.doCompare.click();")
        self.assertEqual(self.browser.accept_dialog(),
                         "You are attempting to compare two configurations that are identical.  "
                         "Please choose a new configuration.")
        self.submit_and_wait("document.surveyForm.leftConfig.value = 'originalConfiguration';"
                             "document.surveyForm.rightConfig.value = 'currentConfiguration';"
                             "document.surveyForm.changesOnly.checked = false;"
                             "document.surveyForm.doCompare.click();")
        self.assertGreater(self.data("return document.querySelectorAll('td[width=\"25%\"]').length;"), 4)
        self.assertEqual(self.data("return [document.surveyForm.leftConfig.value, document.surveyForm.rightConfig.value];"),
                         ["originalConfiguration", "currentConfiguration"])

        # Manage: delete the ticked file, then save two into a surveyLog.
        self.click_view("manage")
        boxes = self.data("return Array.from(document.querySelectorAll('input[type=checkbox]')).map(b => b.value);")
        self.assertEqual([box for box in boxes if box in SAVED], sorted(SAVED))
        self.assertEqual(boxes[0], "survey20261201.xml")
        self.submit_and_wait("document.getElementsByName('configuration0')[0].checked = true;"
                             "document.querySelector('input[value=Delete]').click();")
        self.assertFalse(os.path.exists(self.server.program_file("survey20261201.xml")))
        self.assertTrue(os.path.exists(self.server.program_file("survey20261202.xml")))
        self.data("document.getElementsByName('configuration0')[0].checked = true;"
                  "document.getElementsByName('configuration1')[0].checked = true;"
                  "document.surveyForm.path.value = 'caps.xml';"
                  "document.querySelector('input[value=Save]').click();")
        # The alert says where the file went.
        self.assertEqual(self.browser.accept_dialog(),
                         "File write complete\n" + os.path.realpath(self.server.program_file("caps.xml")))
        with open(self.server.program_file("caps.xml")) as log:
            text = log.read()
        self.assertTrue(text.startswith("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<surveyLog>\n"), text)
        self.assertEqual(text.count("<?xml"), 1)
        self.assertIn("December 2", text)
        self.assertIn("December 3", text)
        # Shown once: drawn again, no second alert.
        self.click_view("compare")
        self.assertEqual(self.data("return document.getElementById('compare').checked;"), True)

        # The header's Save link saves the survey through the save-as page.
        self.save_as("mysurvey")
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        with open(self.server.program_file("mysurvey.html")) as saved:
            self.assertIn("<html><head></head><body><table>", saved.read())
        self.browser.assert_no_console_errors()


class BootSurveyPage(sb.BrowserTestCase):
    real_engine = True
    server_env = {"QUILLON": "1"}
    program_files = dict(SAVED)

    def test_manage_view_deletes_without_the_chooser(self):
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        with self.browser.frame("dataFrame") as page:
            self.assertIsNone(page.execute_script("return document.getElementById('manage');"))
            page.execute_script("document.surveyForm.vm.value = 'manage'; document.surveyForm.submit();")
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        with self.browser.frame("dataFrame") as page:
            self.browser.wait(lambda d: d.execute_script("return !!document.getElementsByName('configuration1')[0];"),
                              "the manage list")
            page.execute_script("document.getElementsByName('configuration1')[0].checked = true;"
                                "document.querySelector('input[value=Delete]').click();")
        self.browser.wait(lambda d: not os.path.exists(self.server.program_file("survey20261202.xml")),
                          "the ticked file deleted")
        self.assertTrue(os.path.exists(self.server.program_file("survey20261201.xml")))
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    import unittest
    unittest.main()
