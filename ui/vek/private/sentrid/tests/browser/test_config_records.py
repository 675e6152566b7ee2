"""The configuration-record pages and the report ticket in a headless
browser on a scripted identification: a snapshot chosen on the left redraws
the compare view, the view modes switch it; a filled ticket saved (and
confirmed) lands on the fake diskette and the next page tells so; all
without a console error."""

import os

import sentridbrowser as sb

IDENTIFICATION = (
    "<diagOutput type='idResult' percentComplete='100'>"
    "<category name='overview' caption='Overview'><property name='model' caption='Model' value='Rack 9'/></category>"
    "<category name='system' caption='System'>"
    "<device name='cpu' caption='CPU'><property name='speed' caption='Speed' value='2 GHz'/>"
    "<property name='cores' caption='Cores' value='8'/><test name='t' caption='CPU test'/></device>"
    "<structure name='assetControl' caption='Asset'><property name='productName' caption='Product' value='Rack 9'/>"
    "<property name='serialNumber' caption='Serial' value='SN42'/></structure>"
    "</category>"
    "</diagOutput>")

SNAPSHOT = (
    "<diagOutput type='idResult' percentComplete='100'>"
    "<category name='system' caption='System'>"
    "<device name='cpu' caption='CPU'><property name='speed' caption='Speed' value='1 GHz'/>"
    "<property name='cores' caption='Cores' value='8'/></device>"
    "<structure name='assetControl' caption='Asset'><property name='productName' caption='Product' value='Rack 9'/>"
    "<property name='serialNumber' caption='Serial' value='SN42'/></structure>"
    "</category>"
    "</diagOutput>")

def assert_no_page_errors(browser):
    """No console error but the browser's own favicon probe (these pages are
    opened at the top, where the browser asks for one)."""
    errors = [error for error in browser.console_errors() if "/favicon.ico " not in error]
    if errors:
        raise AssertionError("browser console errors:\n" + "\n".join(errors))


ROWS = "return document.querySelectorAll('tr[bgcolor]').length;"
RED = "return document.querySelectorAll('font[color=\"#ff3333\"]').length;"


class ConfigRecordPages(sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100' idFile='id.xml'/>",
                     "id.xml": IDENTIFICATION,
                     "03-15-2004-14-05-09.config.xml": SNAPSHOT}

    def compare(self, script):
        with self.browser.frame("configRecordFrame") as page:
            return page.execute_script(script)

    def redrawn(self, action):
        """Runs the action and waits until the compare frame was drawn anew."""
        with self.browser.frame("configRecordFrame") as page:
            page.execute_script("document.body.setAttribute('data-old', '1');")
        action()

        def ready(driver):
            driver.switch_to.default_content()
            driver.switch_to.frame("configRecordFrame")
            try:
                return driver.execute_script("return document.readyState == 'complete' && "
                                             "!!document.body && !document.body.hasAttribute('data-old');")
            finally:
                driver.switch_to.default_content()
        self.browser.wait(ready, "the compare view drawn again")

    def test_pickers_and_view_modes(self):
        self.browser.open(self.server.url("/diagnostics/configrecords.htm"))
        for frame, page in (("configRecordHeaderFrame", "configrecordheader.htm"),
                            ("configRecordMenuFrame", "configrecordmenu.htm"),
                            ("configRecordFrame", "configrecord.htm")):
            self.browser.wait_for_frame(frame, page)
        self.assertTrue(os.path.exists(self.server.program_file("base.config.xml")))
        self.assertEqual(self.compare(ROWS), 0)

        from selenium.webdriver.support.ui import Select

        def choose():
            with self.browser.frame("configRecordHeaderFrame") as page:
                Select(page.find_element("name", "leftConfigFile")).select_by_visible_text("03-15-2004 14:05:09")
        self.redrawn(choose)
        changed = self.compare(ROWS)
        self.assertGreater(changed, 0)
        self.assertGreater(self.compare(RED), 0)
        with self.browser.frame("configRecordHeaderFrame") as page:
            self.assertEqual(page.execute_script("return document.configRecordForm.leftConfigFile.value;"),
                             "03-15-2004 14:05:09")

        def mode(value):
            def click():
                with self.browser.frame("configRecordMenuFrame") as page:
                    page.find_element("css selector", "input[value='%s']" % value).click()
            return click
        self.redrawn(mode("all"))
        self.assertGreater(self.compare(ROWS), changed)
        self.redrawn(mode("changes"))
        self.assertEqual(self.compare(ROWS), changed)
        assert_no_page_errors(self.browser)


class ReportTicketPage(sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100' idFile='id.xml'/>",
                     "id.xml": IDENTIFICATION}

    def test_save_to_diskette(self):
        os.makedirs(os.path.join(self.server.root, "mnt/floppy"), exist_ok=True)
        self.browser.open(self.server.url("/diagnostics/reportticket.htm"))
        driver = self.browser.driver
        self.browser.wait(lambda d: d.execute_script("return document.readyState == 'complete';"), "the ticket")
        for name, value in (("customerName", "Ann Smith"), ("email", "ann@example.com"), ("phone", "555 0100"),
                            ("streetName", "1 Main St"), ("cityZip", "Springfield 12345")):
            driver.find_element("name", name).send_keys(value)
        shown_time = driver.execute_script("return document.getElementById('Time').value;")
        self.assertNotEqual(shown_time, "")
        driver.execute_script("document.body.setAttribute('data-old', '1'); saveConfig();")
        self.browser.accept_dialog()
        self.assertEqual(self.browser.accept_dialog(), "File write complete")
        ticket_path = os.path.join(self.server.root, "mnt/floppy/DiagTicket.html")
        with open(ticket_path) as ticket:
            text = ticket.read()
        for value in ("Ann Smith", "ann@example.com", "555 0100", "1 Main St", "Springfield 12345", shown_time,
                      "Rack 9", "SN42"):
            self.assertIn(value, text)
        assert_no_page_errors(self.browser)
