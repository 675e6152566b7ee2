"""The login, logout, password and options pages in a headless browser, for
a browser that must log in: the instance gives 127.0.0.1 no local
administrator access, so the browser is treated like one on another
machine. Any page leads to the login page, a wrong password is refused,
the right one lands on the page first asked for (the main window, whose
frames load), the header's Log out leads back to the login page, and a
password the administrator changes through its page replaces the old
one. The options and passwords pages show a user why nothing can be
applied; an administrator who switches the login on again keeps the
session; an address that only acts says why it refuses a typed request.
For the browser on the server itself (local access) the pages say that it
needs no login instead of offering Log out, and a typed address whose
query the page left out says so at the page's top."""

import hashlib
import os
import struct

import sentridbrowser as sb

ACL_SIGNATURE = b"Tresko-WBEM-AclFile, 1.1\0"
# What a plain view that left out what its address asked says at its top.
LEFT_OUT_NOTICE = ("This page is shown without what its address asked for: an address acts only for the pages of "
                   "this server and for programs such as curl or a script, not when it is typed in, opened from a "
                   "bookmark or a link, or sent by another site.")
NO_LOCAL_ACCESS_INI = "[WEXDConfiguration]\r\nLocalAccessEnabled=false\r\n"


def md5_text(text):
    return hashlib.md5(text.encode()).hexdigest().upper()


def acl_record(name, group, password=""):
    password_hash = md5_text(name + ":" + password) if password else ""
    check = md5_text("%s:%s:%s:%s" % (name, group, "", password_hash))

    def field(text, width):
        return text.encode().ljust(width, b"\0")

    return (struct.pack("<II", 266, 0) + field(name, 64) + field(group, 64) + field("", 64) +
            field(password_hash, 33) + field(check, 33))


class LoginServer(sb.SentridServer):
    """Local access off, an administrator password "boss" and a user
    password "guest"."""

    def _lay_out(self):
        super()._lay_out()
        sb.write_file(os.path.join(self.base, "homepage/tzkwexdx.ini"), NO_LOCAL_ACCESS_INI)
        records = [acl_record("anonymous", "anonymous"), acl_record("login in progress...", "login in progress..."),
                   acl_record("administrator", "administrator", "boss"), acl_record("operator", "operator"),
                   acl_record("user", "user", "guest")]
        with open(os.path.join(self.base, "TZKWEXD.ACL"), "wb") as out:
            out.write(ACL_SIGNATURE + b"".join(records))

    def ready(self):
        # A browser here must log in: the main page leads to the login page.
        status, body = self.get("/diagnostics/default.htm", timeout=10)
        return status == 200 and "/Proxy/SSLLogin" in body


class LoginPages(sb.BrowserTestCase):
    server_class = LoginServer

    def setUp(self):
        # Each test starts logged out.
        self.log_out()

    def log_out(self):
        """Logs out through a page of the server, as the header's link does:
        a logout address opened from outside the page (typed in, a bookmark)
        is a plain view that keeps the session."""
        login_page = self.server.url("/tzklogin.htm")
        self.browser.open(login_page)
        self.browser.driver.execute_script("location.href = '/tzklogout.htm';")
        self.browser.wait(lambda d: d.current_url != login_page and
                          d.execute_script("return document.readyState == 'complete';"), "the logout")

    def page_text(self):
        self.browser.driver.switch_to.default_content()
        return self.browser.driver.find_element("tag name", "body").text

    def wait_for_login_page(self):
        self.browser.wait(lambda d: "/tzklogin.htm" in d.current_url and d.find_elements("name", "password"),
                          "the login page")

    def log_in(self, password, user="administrator"):
        driver = self.browser.driver
        self.wait_for_login_page()
        driver.find_element("name", "user").send_keys(user)
        driver.find_element("name", "password").send_keys(password)
        driver.find_element("css selector", "input[type=submit]").click()

    def test_a_login_lands_on_the_page_asked_for_and_logout_leads_back(self):
        self.browser.open(self.server.url("/diagnostics/"))
        self.wait_for_login_page()
        self.assertIn("RedirectUrl=", self.browser.driver.current_url)

        self.log_in("wrong")
        self.browser.wait(lambda d: "Your login attempt was rejected." in self.page_text(), "the refusal")

        self.browser.open(self.server.url("/diagnostics/"))
        self.log_in("boss")
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        self.assertTrue(self.browser.driver.current_url.endswith("/diagnostics/"), self.browser.driver.current_url)

        with self.browser.frame("headerFrame") as page:
            page.find_element("link text", "Log out").click()
        self.wait_for_login_page()
        self.browser.open(self.server.url("/diagnostics/survey.htm"))
        self.wait_for_login_page()
        self.browser.assert_no_console_errors()

    def test_a_frame_page_asked_for_before_the_login_lands_in_the_main_window(self):
        self.browser.open(self.server.url("/diagnostics/status.htm"))
        self.log_in("boss")
        self.browser.wait(lambda d: d.current_url == self.server.url("/diagnostics/"), "the main window")
        self.browser.wait_for_frame("menuFrame", "statusmenu.htm")
        self.browser.wait_for_frame("dataFrame", "status.htm")
        # The status page's refresh runs in the main window's hidden frame.
        self.browser.wait_for_frame("invisibleFrame", "teststatus.htm")
        self.browser.assert_no_console_errors()

    def change_password(self, user, password):
        self.browser.open(self.server.url("/tzkpassword.htm"))
        driver = self.browser.driver
        driver.find_element("name", "user").send_keys(user)
        driver.find_element("name", "password").send_keys(password)
        driver.find_element("name", "confpassword").send_keys(password)
        driver.find_element("css selector", "input[type=submit]").click()
        self.browser.wait(lambda d: "Password successfully changed." in self.page_text(), "the change")

    def test_a_changed_password_replaces_the_old_one(self):
        self.browser.open(self.server.url("/tzkopts.htm"))
        self.log_in("boss")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm") and "Login required" in self.page_text(),
                          "the options page")
        shown = [line for line in self.page_text().splitlines() if line.startswith("Administrator password set")]
        self.assertEqual(len(shown), 1, self.page_text())
        self.assertTrue(shown[0].endswith("yes"), shown[0])

        self.change_password("operator", "first one")
        self.change_password("operator", "second one")
        for password, admitted in (("first one", False), ("second one", True)):
            self.log_out()
            self.browser.open(self.server.url("/tzkopts.htm"))
            self.log_in(password, "operator")
            if admitted:
                self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm"), "the options page")
            else:
                self.browser.wait(lambda d: "Your login attempt was rejected." in self.page_text(), "the refusal")
        self.browser.assert_no_console_errors()

    def options_shown(self):
        """The options page's Apply buttons, its refusal text and whether
        its choices may be changed."""
        driver = self.browser.driver
        return (len(driver.find_elements("css selector", "input[type=submit]")),
                " ".join(e.text for e in driver.find_elements("id", "refusal")),
                [c.is_enabled() for c in driver.find_elements("name", "LoginRequired")])

    def test_the_options_page_tells_a_user_that_only_the_administrator_changes_them(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        self.browser.open(self.server.url("/tzkopts.htm"))
        self.log_in("guest", "user")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm") and "Login required" in self.page_text(),
                          "the options page")
        self.assertEqual(self.options_shown(),
                         (0, "Only the Administrator is allowed to change options.", [False, False]))

        # The page's link leads to the login, and back to the options.
        self.browser.driver.find_element("link text", "Log in as the administrator").click()
        self.log_in("boss")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm") and "Login required" in self.page_text(),
                          "the options page")
        self.assertEqual(self.options_shown(), (1, "", [True, True]))
        self.browser.assert_no_console_errors()

    def screenshot(self, name):
        """Kept beside the scratch files when SENTRID_BROWSER_KEEP is set, to be looked at."""
        if os.environ.get("SENTRID_BROWSER_KEEP"):
            self.browser.driver.switch_to.default_content()
            self.browser.driver.save_screenshot(os.path.join(self.scratch, name))

    def test_the_passwords_page_tells_a_user_that_only_the_administrator_changes_them(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        driver = self.browser.driver

        def shown():
            return (len(driver.find_elements("css selector", "input[type=submit]")),
                    " ".join(e.text for e in driver.find_elements("id", "refusal")),
                    [c.is_enabled() for c in driver.find_elements("css selector", "#passwordForm select, "
                                                                  "#passwordForm input:not([type=hidden])")])

        self.browser.open(self.server.url("/tzkpassword.htm"))
        self.log_in("guest", "user")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkpassword.htm") and
                          "Change a password" in self.page_text(), "the passwords page")
        self.screenshot("passwords-user.png")
        self.assertEqual(shown(), (0, "Only the Administrator is allowed to change passwords.", [False] * 3))
        driver.find_element("link text", "Log in as the administrator").click()
        self.log_in("boss")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkpassword.htm") and
                          "Change a password" in self.page_text(), "the passwords page")
        self.assertEqual(shown(), (1, "", [True] * 4))
        self.browser.assert_no_console_errors()

    def test_the_administrator_who_switches_the_login_on_again_keeps_the_session(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        driver = self.browser.driver
        self.browser.open(self.server.url("/tzkopts.htm"))
        self.log_in("boss")

        def apply(choice, required):
            self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm") and
                              "Login required" in self.page_text(), "the options page")
            driver.find_element("id", choice).click()
            driver.find_element("css selector", "input[type=submit]").click()
            self.browser.wait(lambda d: "Login required " + required in self.page_text() or
                              "/tzklogin.htm" in d.current_url, "the options applied")

        apply("open", "no")
        apply("required", "yes")
        self.screenshot("options-login-on-again.png")
        self.assertTrue(driver.current_url.endswith("/tzkopts.htm"), driver.current_url)
        self.assertEqual(driver.find_element("id", "loginForm").get_attribute("data-group"), "administrator")
        self.assertTrue(driver.find_element("id", "required").is_selected())
        # Still the administrator's session: the diagnostics open without a login.
        self.browser.open(self.server.url("/diagnostics/"))
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        self.browser.assert_no_console_errors()

    def test_an_address_that_only_acts_says_why_it_refuses_a_typed_request(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        self.browser.open(self.server.url("/tzkopts.htm"))
        self.log_in("boss")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm"), "the options page")
        # Typed in: the browser marks it as a navigation from nowhere.
        self.browser.open(self.server.url("/Proxy/Purge?User=All"))
        self.browser.wait(lambda d: "403" in self.page_text(), "the refusal")
        self.screenshot("typed-purge.png")
        self.assertIn("This address acts only for the pages of this server and for programs such as curl or a "
                      "script, not when it is typed in, opened from a bookmark or a link, or sent by another site.",
                      self.page_text())
        # The browser reports the refusal's status: that one is expected.
        self.assertTrue(all("403" in error for error in self.browser.console_errors()))

    def test_a_typed_logout_keeps_the_session_and_says_why(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        self.browser.open(self.server.url("/tzkopts.htm"))
        self.log_in("boss")
        self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm"), "the options page")
        # Typed in: a plain view, which leads to the main window; the reason
        # stands above its first page, and the session stays.
        self.browser.open(self.server.url("/tzklogout.htm"))
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        with self.browser.frame("dataFrame") as page:
            self.browser.wait(lambda d: d.find_elements("css selector", "p.plainViewNotice"), "the notice")
            self.assertEqual([e.text for e in page.find_elements("css selector", "p.plainViewNotice")],
                             [LEFT_OUT_NOTICE])
        self.screenshot("typed-logout.png")
        self.browser.open(self.server.url("/tzkopts.htm"))
        self.browser.wait(lambda d: d.current_url.endswith("/tzkopts.htm") and "Login required" in self.page_text(),
                          "the options page without a login")
        self.browser.assert_no_console_errors()


class LocalAccess(sb.BrowserTestCase):
    """The browser on the server itself, which the instance gives local
    administrator access (as ./run.sh does): it has nothing to log out of."""

    def screenshot(self, name):
        if os.environ.get("SENTRID_BROWSER_KEEP"):
            self.browser.driver.switch_to.default_content()
            self.browser.driver.save_screenshot(os.path.join(self.scratch, name))

    def test_local_access_needs_no_login_and_says_so(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        self.open_main()
        with self.browser.frame("headerFrame") as page:
            self.assertEqual(page.find_element("id", "logout").text, "Local access needs no login")
            self.assertEqual(page.find_elements("css selector", "a[href='/tzklogout.htm']"), [])
        self.screenshot("local-header.png")
        driver = self.browser.driver
        for address in ("/tzkopts.htm", "/tzkpassword.htm"):
            self.browser.open(self.server.url(address))
            self.assertEqual(driver.find_element("id", "logout").text, "Local access needs no login", address)
            self.assertEqual(driver.find_elements("css selector", "a[href='/tzklogout.htm']"), [], address)
        self.screenshot("local-passwords.png")
        # The login page opened all the same says why nobody needs it here.
        self.browser.open(self.server.url("/tzklogin.htm"))
        self.assertTrue(driver.find_element("id", "localAccess").is_displayed())
        self.assertIn("This browser is on the server and has local access: it needs no login.",
                      driver.find_element("id", "localAccess").text)
        self.screenshot("local-login.png")
        self.browser.assert_no_console_errors()

    def test_a_typed_address_whose_query_was_left_out_says_so(self):
        self.browser.screen(1280, 800)
        self.addCleanup(self.browser.screen_reset)
        driver = self.browser.driver

        def notices():
            return [(e.text, e.rect["y"], e.is_displayed())
                    for e in driver.find_elements("css selector", "p.plainViewNotice")]

        # Typed in: the browser marks it as a navigation from nowhere, and
        # the page is a plain view without the setting.
        for address, screenshot in (("/tzkopts.htm?KeyExpirationMins=25", "typed-options-query.png"),
                                    ("/diagnostics/schedule.htm?currentTab=2", "typed-diagnostics-query.png")):
            self.browser.open(self.server.url(address))
            self.browser.wait(lambda d: d.execute_script("return document.readyState == 'complete';"), address)
            self.screenshot(screenshot)
            shown = notices()
            self.assertEqual(len(shown), 1, address)
            text, top, displayed = shown[0]
            self.assertEqual(text, LEFT_OUT_NOTICE, address)
            self.assertTrue(displayed, address)
            # Near the top: the first thing of the page, seen without scrolling.
            self.assertLess(top, 100, address)
        # A page of the main window's frames typed in moves into the main
        # window, and so does the main window's own address: the reason
        # stands above the page asked for (the data frame's first page for
        # the window itself).
        for address, frame, page, screenshot in (
                ("/diagnostics/survey.htm?rediscover=1", "dataFrame", "survey.htm", "typed-framed-page.png"),
                ("/diagnostics/surveymenu.htm?level=Advanced", "menuFrame", "surveymenu.htm", None),
                ("/diagnostics/?rediscover=1", "dataFrame", "survey.htm", "typed-main-window.png")):
            self.browser.open(self.server.url(address))
            self.browser.wait(lambda d: d.current_url.startswith(self.server.url("/diagnostics/?")) or
                              d.current_url == self.server.url("/diagnostics/"), "the main window for " + address)
            self.browser.wait_for_frame(frame, page)
            with self.browser.frame(frame):
                self.browser.wait(lambda d: notices(), "the notice in " + frame + " for " + address)
                self.assertEqual([text for text, _, _ in notices()], [LEFT_OUT_NOTICE], address)
            if screenshot:
                self.screenshot(screenshot)
        # The directory's address without its slash, typed with a query, is
        # sent to the main window without the query: the reason stands above
        # its first page, and the window's address keeps no marker.
        self.browser.open(self.server.url("/diagnostics?rediscover=1"))
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        with self.browser.frame("dataFrame"):
            self.browser.wait(lambda d: notices(), "the notice for the directory")
            self.assertEqual([text for text, _, _ in notices()], [LEFT_OUT_NOTICE])
        self.assertEqual(driver.current_url, self.server.url("/diagnostics/"))
        self.screenshot("typed-directory.png")
        # A frameset (the custom tests', the error codes') shows no text of
        # its own: the reason stands above the page of its first frame.
        for address, page, frames, screenshot in (
                ("/diagnostics/customframe.htm?currentTab=2", "customframe.htm",
                 ("dataFrame", "customFrame", "buttonFrame"), "typed-custom-tests.png"),
                ("/diagnostics/help/errorcodeframe.htm?code=1", "help/errorcodeframe.htm",
                 ("dataFrame", "errorButtonFrame"), "typed-error-codes.png")):
            self.browser.open(self.server.url(address))
            self.browser.wait_for_frame("dataFrame", page)
            with self.browser.frame(*frames):
                self.browser.wait(lambda d: notices(), "the notice in " + frames[-1] + " for " + address)
                self.assertEqual([text for text, _, displayed in notices() if displayed], [LEFT_OUT_NOTICE], address)
            self.screenshot(screenshot)
        # The same pages typed without a query left nothing out.
        for address in ("/tzkopts.htm", "/diagnostics/schedule.htm"):
            self.browser.open(self.server.url(address))
            self.browser.wait(lambda d: d.execute_script("return document.readyState == 'complete';"), address)
            self.assertEqual(notices(), [], address)
        self.browser.open(self.server.url("/diagnostics/"))
        self.browser.wait_for_frame("dataFrame", "survey.htm")
        with self.browser.frame("dataFrame"):
            self.assertEqual(notices(), [])
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    import unittest
    unittest.main()
