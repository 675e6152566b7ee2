"""Another site's page in the administrator's browser, in headless Chromium.

The browser on the server needs no login, so any page it opens could load
the server's files as parts of its own. Pages of other sites, served from
other loopback addresses and ports (another site by the browser's rules,
so its requests carry "Sec-Fetch-Site: cross-site" or "same-site"), load
the component event log by <script src> with WriteEventLog defined to
collect its entries, and an image of the server: both are refused and no
entry reaches the page, while the server's own event log page shows the
log and a link from that site still opens it. A form of another site
posted to the login address leaves the browser in the session it had.
"""

import contextlib

import sentridbrowser as sb

ORIGIN = "https://127.0.0.1:%d" % sb.HTTPS_PORT

# Collects what the server's event log would hand to another site's page.
READER_PAGE = """<html><body>
<script>
window.entries = [];
function WriteEventLog(time, thread, component, caption, description) {
  window.entries.push([component, caption, description]);
}
</script>
<script src="%(origin)s/diagnostics/eventlog.js"
        onload="window.script = 'loaded'" onerror="window.script = 'refused'"></script>
<img src="%(origin)s/diagnostics/diagnostics.gif"
     onload="window.image = 'loaded'" onerror="window.image = 'refused'">
<a id="link" href="%(origin)s/diagnostics/eventlog.html">the event log</a>
<form id="form" method="post" action="%(origin)s/Proxy/SSLLogin">
<input name="user" value="operator"><input name="password" value="x">
<input name="redirecturl" value="diagnostics/blank.htm">
</form>
</body></html>
"""


class AnotherSitesPage(sb.BrowserTestCase):

    def setUp(self):
        # One site on another loopback address (cross-site), one on another
        # port and scheme of the server's own address.
        page = READER_PAGE % {"origin": ORIGIN}
        self.stack = contextlib.ExitStack()
        self.sites = [self.stack.enter_context(sb.OtherSite(page, address)) for address in ("127.0.0.2", "127.0.0.1")]

    def tearDown(self):
        self.stack.close()

    def open_site(self, site):
        self.browser.open(site.url)
        driver = self.browser.driver
        self.browser.wait(lambda d: d.execute_script("return !!window.script && !!window.image;"),
                          "the other site's script and image")
        return driver

    def sessions(self):
        """The sessions the browser's cookies name: the session number of
        each token (after the server's 8 digits; the sequence after it
        changes with the server's own replies)."""
        cookies = self.browser.driver.execute_cdp_cmd("Network.getAllCookies", {})["cookies"]
        return sorted((c["domain"], c["value"][8:12]) for c in cookies if c["name"] == "Tresko-WEXD")

    def test_another_sites_page_reads_nothing_of_the_event_log(self):
        for site in self.sites:
            driver = self.open_site(site)
            where = site.url
            self.assertEqual(driver.execute_script("return window.script;"), "refused", where)
            self.assertEqual(driver.execute_script("return window.entries;"), [], where)
            self.assertEqual(driver.execute_script("return window.image;"), "refused", where)
        # The server's own page shows the log, from a typed address and from
        # that site's link alike.
        for opened_by in ("address", "link"):
            if opened_by == "address":
                self.browser.open(self.server.url("/diagnostics/eventlog.html"))
            else:
                self.open_site(self.sites[0]).find_element("id", "link").click()
            self.browser.wait(lambda d: d.current_url.startswith(ORIGIN) and
                              d.execute_script("return document.readyState") == "complete", "the event log page")
            captions = self.browser.driver.execute_script(
                "return Array.from(document.querySelectorAll('#events tr')).slice(1)"
                ".map(r => r.cells[3].textContent);")
            self.assertIn("Diagnostics Started", captions, opened_by)

    def test_another_sites_form_leaves_the_browser_in_its_session(self):
        self.browser.open(self.server.url("/diagnostics/blank.htm"))
        before = self.sessions()
        self.assertTrue(before, "the server's page set no session cookie")
        for site in self.sites:
            driver = self.open_site(site)
            driver.find_element("id", "form").submit()
            self.browser.wait(lambda d: d.current_url.startswith(ORIGIN) and
                              d.execute_script("return document.readyState") == "complete", "the form's reply")
            self.assertEqual(self.sessions(), before, site.url)
