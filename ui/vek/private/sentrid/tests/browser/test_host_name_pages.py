"""The pages that show the server's own host and system name, in a headless
browser, for a server whose host name holds markup (set in a UTS namespace
of its own: a Linux host name may hold any byte, and DHCP may set it). The
options page, the password page, the server's status page and the frames of
the main window show the name as text: no element is made of it and its
handler never runs."""

import re

import sentridbrowser as sb

HOST = "zq'\"&<img src=x onerror=window.__pwned=1>"

# Elements made of the name, and whether its handler ran, in the page and in
# every frame below it.
MADE_OF_NAME = """
function look(w) {
  var found = [];
  try {
    if (w.__pwned !== undefined)
      found.push('handler ran in ' + w.location.href);
    w.document.querySelectorAll('img').forEach(function (i) {
      if (i.getAttribute('src') == 'x')
        found.push('img in ' + w.location.href);
    });
  } catch (e) {
    found.push('unreadable ' + e);
  }
  for (var n = 0; n < w.frames.length; n++)
    found = found.concat(look(w.frames[n]));
  return found;
}
return look(window);
"""


class HostNameWithMarkup(sb.BrowserTestCase):
    server_host_name = HOST

    def setUp(self):
        # What an earlier test's pages reported is no fault of this one's.
        self.browser.console_errors()

    def open_page(self, path):
        """The page, loaded with its pictures (whose failures ran their handlers)."""
        self.browser.open(self.server.url(path))
        self.browser.wait(lambda d: d.execute_script("return document.readyState;") == "complete", path)

    def assert_nothing_made(self):
        self.browser.driver.switch_to.default_content()
        self.assertEqual(self.browser.driver.execute_script(MADE_OF_NAME), [])

    def body_text(self):
        return self.browser.driver.execute_script("return document.body.textContent;")

    def test_the_options_page_shows_the_names_as_text(self):
        self.open_page("/tzkopts.htm")
        self.assert_nothing_made()
        driver = self.browser.driver
        self.assertEqual(driver.title, "Options - " + HOST)
        rows = driver.execute_script(
            "return Array.from(document.querySelectorAll('tr')).filter(r => r.cells.length == 2)"
            ".map(r => [r.cells[0].textContent, r.cells[1].textContent,"
            " r.cells[1].children.length == 1 && r.cells[1].firstElementChild.tagName]);")
        named = {name: (value, bold) for name, value, bold in rows}
        self.assertEqual(named["Name"], (HOST, "B"))
        self.assertEqual(named["Host"], (HOST + " (127.0.0.1)", "B"))
        self.assertEqual(named["Port"], ("2301", "B"))
        self.assertEqual([name for name, _, _ in rows],
                         ["Name", "Host", "Port", "Login required", "This browser is the local administrator",
                          "Administrator password set", "Users forgotten after (days)"])
        self.browser.assert_no_console_errors()

    def test_the_password_page_shows_the_name_as_text(self):
        self.open_page("/tzkpassword.htm")
        self.assert_nothing_made()
        self.assertEqual(self.browser.driver.title, "Passwords - " + HOST)
        self.assertIn("Diagnostics on " + HOST, self.body_text())
        self.browser.assert_no_console_errors()

    def test_the_status_page_shows_the_name_and_addresses_as_text(self):
        # A page that is not there: the server's status page, 404.
        self.open_page("/no-such-page.htm")
        self.assert_nothing_made()
        self.assertIn(HOST, self.body_text())
        # The addresses and the time, one a line, in the cell of the name.
        lines = self.browser.driver.execute_script(
            "var cell = document.querySelector('td[align=right] font');"
            "return cell.innerText.split('\\n');")
        self.assertTrue(lines and all(re.fullmatch(r"[0-9.:a-fA-F%]+", line) for line in lines[:-1]), lines)
        self.assertRegex(lines[-1], r"\d")
        self.browser.console_errors()  # the 404 itself is reported

    def test_the_main_window_shows_the_name_as_text(self):
        self.open_main()
        self.assert_nothing_made()
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    import unittest
    unittest.main()
