"""Texts of the engine and reloads of the pages, in a headless browser.

A logged-in `user` on another address sends a job whose test carries event
handlers (tabindex, autofocus, onfocus) and asks for the job's status, so
that the engine's stored reply holds them; then the local administrator
opens every page that shows replies: no handler runs. A scripted engine's
job status with the same attributes is shown on those pages as text.

Another site's page, open in the administrator's browser before the server
starts, waits for the server and sends the browser to a log page's save
link while the hardware is still identified: the Loading page's reloads go
by the page's path alone, so the link never acts (no file is written).
"""

import contextlib
import os
import subprocess
import tempfile
import unittest
import urllib.parse

import sentridbrowser as sb
from test_login_pages import ACL_SIGNATURE, acl_record

BIN = os.environ.get("SENTRID_BIN_DIR", "")
SAMPLE = os.environ.get("SAMPLE_COMPONENT_DIR", "")
ORIGIN = "https://127.0.0.1:%d" % sb.HTTPS_PORT

# The handler every hostile attribute names: it leaves a mark that the test
# reads from the administrator's browser.
HANDLER = "localStorage.setItem('handlerRan', location.pathname)"
HOSTILE = "tabindex='1' autofocus='' onfocus=\"%s\" onmouseover=\"%s\"" % (HANDLER, HANDLER)

# The pages that show the engine's replies, the job status, the test
# attributes and the logs, each in the main window's frame that holds it.
REPLY_PAGES = (("menuFrame", "testmenu.htm"), ("menuFrame", "statusmenu.htm"), ("dataFrame", "status.htm"),
               ("invisibleFrame", "teststatus.htm"), ("menuFrame", "logmenu.htm"), ("dataFrame", "testlog.htm"),
               ("dataFrame", "errorlog.htm"), ("dataFrame", "hvllog.htm"), ("commandFrame", "xmlcommand.htm"))

# True once the top window and each of its frames have loaded and painted
# twice: a focus that autofocus gives runs by then.
SETTLED = """
var done = arguments[arguments.length - 1];
function loaded(w) {
  if (w.document.readyState != 'complete') return false;
  for (var i = 0; i < w.frames.length; i++)
    try { if (!loaded(w.frames[i])) return false; } catch (e) {}
  return true;
}
if (!loaded(window)) { done(false); return; }
requestAnimationFrame(function () { requestAnimationFrame(function () { done(true); }); });
"""


class AccountsServer(sb.SentridServer):
    """The local administrator on 127.0.0.1, and the accounts "administrator"
    (password "boss") and "user" (password "guest") for other addresses."""

    def _lay_out(self):
        super()._lay_out()
        records = [acl_record("anonymous", "anonymous"), acl_record("login in progress...", "login in progress..."),
                   acl_record("administrator", "administrator", "boss"), acl_record("operator", "operator"),
                   acl_record("user", "user", "guest")]
        with open(os.path.join(self.base, "TZKWEXD.ACL"), "wb") as out:
            out.write(ACL_SIGNATURE + b"".join(records))


class RemoteUser:
    """A browser-like client of the `user` account from 127.0.0.2: curl with
    the marks of the server's own pages and the session's cookie."""

    def __init__(self):
        self.cookie = None

    def request(self, path, fields=None):
        command = ["curl", "-sk", "--max-time", "60", "-D", "-", "--interface", "127.0.0.2",
                   "-H", "Origin: " + ORIGIN, "-H", "Sec-Fetch-Site: same-origin",
                   "-H", "Referer: " + ORIGIN + "/diagnostics/passthru.htm"]
        if self.cookie:
            command += ["-H", "Cookie: " + self.cookie]
        for name, value in (fields or {}).items():
            command += ["--data-urlencode", "%s=%s" % (name, value)]
        command.append(ORIGIN + path)
        return subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=90).stdout

    def log_in(self, name, password):
        reply = self.request("/Proxy/SSLLogin", {"user": name, "password": password})
        for line in reply.splitlines():
            if line.lower().startswith("set-cookie:"):
                self.cookie = line.split(":", 1)[1].strip().split(";")[0]
        return self.cookie


class ReplyPagesMixin:
    def handler_ran(self):
        self.browser.driver.switch_to.default_content()
        return self.browser.driver.execute_script("return localStorage.getItem('handlerRan');")

    def settle(self, what):
        self.browser.driver.switch_to.default_content()
        self.browser.wait(lambda d: d.execute_async_script(SETTLED), what + " to load")

    def assert_no_handler_runs(self):
        """Opens the engine-command page on its own (it shows the stored
        reply as it stands), then each reply page in its frame of the main
        window; no handler may have run after any of them."""
        self.browser.open(self.server.url("/diagnostics/blank.htm"))
        self.browser.driver.execute_script("localStorage.removeItem('handlerRan');")
        self.browser.open(self.server.url("/diagnostics/passthru.htm"))
        self.settle("passthru.htm")
        self.assertIsNone(self.handler_ran(), "passthru.htm")
        shown = self.browser.driver.find_element("id", "reply").text
        self.open_main()
        for frame, page in REPLY_PAGES:
            self.browser.driver.switch_to.default_content()
            self.browser.driver.execute_script("window.frames[arguments[0]].location = arguments[1];", frame, page)
            self.browser.wait_for_frame(frame, page)
            self.settle(page)
            self.assertIsNone(self.handler_ran(), page)
        return shown


class RealEngineReplies(ReplyPagesMixin, sb.BrowserTestCase):
    server_class = AccountsServer
    server_engine = os.path.join(BIN, "libjvri.so")
    program_links = {name: os.path.join(SAMPLE, name)
                     for name in ("libchecksample.so", "checksample.en.xml", "checksample.err.xml")}
    program_files = {"diagconfig.xml": "<diagConfig><tc name='libchecksample.so' load='1'/></diagConfig>"}

    def job_status(self, user):
        return user.request("/diagnostics/passthru.htm", {"xmlCommand": "<diagJobStatus/>"})

    def test_a_users_job_puts_no_handler_on_the_administrators_pages(self):
        user = RemoteUser()
        self.assertTrue(user.log_in("user", "guest"), "the user's login")
        # Through the engine-command field and through a saved script alike.
        job = ("<diagRun testLoops='1'><runTest component='libchecksample.so' device='sample0' test='pass' "
               "id='x' %s/></diagRun>" % HOSTILE)
        sent = user.request("/diagnostics/passthru.htm", {"xmlCommand": job})
        user.request("/diagnostics/scripterheader.htm", {
            "fileName": "hostile.src.xml", "numTests": "1",
            "runTest0": "<runTest device='sample0' test='pass' %s/>" % HOSTILE.replace('"', "'")})
        self.assertFalse(os.path.exists(self.server.program_file("hostile.src.xml")), "the script was saved")
        # Refused as a whole (an engine command is the administrator's), or
        # for its attributes; otherwise the engine took the job, and its
        # status echoes the test's attributes.
        if "has no parameter" not in sent and "Only the administrator" not in sent:
            self.browser.wait(lambda d: 'percentComplete="100"' in self.job_status(user).replace("&quot;", '"'),
                              "the user's job to end")
        user.request("/diagnostics/testmenu.htm")
        self.job_status(user)
        self.assert_no_handler_runs()
        self.browser.assert_no_console_errors()


class ScriptedEngineReplies(ReplyPagesMixin, sb.BrowserTestCase):
    """An engine whose job status and logs carry the attributes itself."""

    program_files = {
        "status.xml": "<diagOutput type='jobStatus' currentState='idle' percentComplete='100'>"
                      "<diagUpdate device='sample0' test='pass' TestCaption='Pass' CurrentState='passed' "
                      "percentComplete='100' recordNum='0' %s/></diagOutput>" % HOSTILE,
    }

    def test_a_reply_with_handlers_is_text_on_every_page(self):
        self.server.engine_script("<script percentComplete='100' diagJobStatusReply='status.xml'/>")
        self.assertEqual(self.server.get("/diagnostics/testmenu.htm")[0], 200)
        # The reply is on the page, as text.
        self.assertIn("onfocus=", self.assert_no_handler_runs())
        self.browser.assert_no_console_errors()


# Polls the server until it answers, then sends the browser to the link.
OTHER_SITE_PAGE = """<html><body>Waiting
<script>
function poll() {
  fetch('%(origin)s/diagnostics/blank.htm', {mode: 'no-cors', cache: 'no-store'}).then(
    function () { location.href = '%(link)s'; },
    function () { setTimeout(poll, 200); });
}
poll();
</script></body></html>
"""


class LoadingPageReload(sb.BrowserTestCase):
    """The browser starts first; the server comes up later, in its Loading
    page (the hardware is 40 % identified) until the test says otherwise."""

    @classmethod
    def setUpClass(cls):
        reason = sb.missing_browser()
        if reason:
            sb.skip_for_want_of("chromium", reason)
        cls.scratch = tempfile.mkdtemp(prefix="sentrid-browser-")
        cls.server = LoadingServer(cls.scratch)
        cls.browser = sb.Browser(cls.scratch)
        try:
            cls.browser.start()
        except BaseException:
            cls.browser.stop()
            raise

    def identifications(self):
        return self.server.engine_log().count("<diagID/>")

    def page_state(self):
        """(address, "loading" | "page") of the top window, accepting any dialog."""
        from selenium.common.exceptions import NoAlertPresentException, UnexpectedAlertPresentException
        driver = self.browser.driver
        with contextlib.suppress(NoAlertPresentException):
            driver.switch_to.alert.accept()
        try:
            driver.switch_to.default_content()
            return driver.execute_script(
                "return [location.href, document.readyState == 'complete' ? "
                "(document.getElementById('idStatus') ? 'loading' : 'page') : ''];")
        except UnexpectedAlertPresentException:
            return ["", ""]  # a dialog opened meanwhile: the next poll accepts it

    def test_another_sites_link_does_not_act_through_the_loading_pages_reload(self):
        target = os.path.join(self.scratch, "acted.html")
        link = ORIGIN + "/diagnostics/testlog.htm?saveAs=" + urllib.parse.quote(target, safe="")
        with sb.OtherSite(OTHER_SITE_PAGE % {"origin": ORIGIN, "link": link}) as site:
            self.browser.open(site.url)
            self.server.start()
            # The link reaches the server and is answered with the Loading
            # page, which loads itself again while the hardware is identified.
            self.browser.wait(lambda d: self.page_state()[1] == "loading", "the Loading page")
            seen = self.identifications()
            self.browser.wait(lambda d: self.identifications() >= seen + 2, "two reloads of the Loading page")
            self.server.engine_script("<script percentComplete='100'/>")
            # The log page itself is served at last (it reads the engine's
            # log): any save its address asked for would have been made.
            self.browser.wait(lambda d: "<diagTestLog/>" in self.server.engine_log(), "the log page")
            self.browser.wait(lambda d: self.page_state()[1] == "page", "the page after the Loading page")
            self.assertFalse(os.path.exists(target), "the other site's link acted")
            self.assertNotIn("saveAs", self.page_state()[0])


class LoadingServer(sb.SentridServer):
    """Starts with the hardware 40 % identified; ready once it answers."""

    def _lay_out(self):
        super()._lay_out()
        self.engine_script("<script percentComplete='40' currentComponent='libchecksample.so'/>")

    def ready(self):
        status, body = self.get("/diagnostics/blank.htm", timeout=10)
        return status == 200
