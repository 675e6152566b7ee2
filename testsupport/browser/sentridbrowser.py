"""Browser tests of sentrid's web pages: a private "sentrid -w now" and a
headless Chromium driven through Selenium.

SentridServer starts "sentrid -w now" as ./run.sh does, but everything lives
in a scratch directory of its own: a program directory (the built program,
the page templates and the server's own files at "/", the scripted engine as ./libjvri.so, answering the
identification with 100 percent), the root prefix (SENTRID_ROOT) with the
web server's base directory, the machine state, and a directory of fake
outside programs ("mount" and "umount", which record their arguments in
fakes.log and mount nothing) first in PATH. Like ./run.sh it gives the
instance local administrator access, so a browser on 127.0.0.1 needs no
login. As root it runs in a process namespace of its own (so that no
other sentrid daemon on the machine is in its way). It binds the fixed
ports 2301 and 2381: register its tests with the
CTest resource lock "webports" (and run them inside `unshare -n` when other
servers may be running).

Browser starts Debian's chromium through chromedriver with --headless
--no-sandbox --disable-gpu --disable-quic --no-first-run
--disable-background-networking --disable-component-update --disable-sync,
a fresh --user-data-dir in the scratch directory, host names resolving to
nothing but the loopback, and the instance's self-signed certificate
accepted. Every browser console message of level SEVERE counts as an
error: assert_no_console_errors() fails the test on any of them.

Use (unittest):

    import sentridbrowser as sb

    class MyPages(sb.BrowserTestCase):
        server_env = {"QUILLON": "1"}          # optional settings
        program_files = {"diagconfig.xml": "<diagConfig/>"}   # optional
        real_engine = True                     # optional: the built engine
        program_links = {"libchecksample.so": "/path/to/it"}   # optional
        server_engine = "/path/to/libjvri.so"  # optional: another engine

        def test_header(self):
            self.browser.open(self.server.url("/diagnostics/default.htm"))
            with self.browser.frame("headerFrame"):
                ...
            self.browser.assert_no_console_errors()

BrowserTestCase starts one server and one browser per test class and
skips the class when Chromium, chromedriver or Selenium is missing. The
built program is taken from SENTRID_BIN_DIR and the engine from
SCRIPTED_ENGINE (the CTest registration sets both), unless the class names
another engine (server_engine, the real one say); program_links are built
files linked into the program directory by name (a component and its
catalogs), program_files texts written there, and server_env settings
added to the server's environment (preload_env of a driver stand-in, say); a
class with a server_host_name runs the server in a UTS namespace of its own
under that host name (as root; the class skips itself otherwise). Every wait has a
time-out (TIMEOUT seconds); nothing is left running after the class. The
scratch directory (server output in sentrid.out, chromedriver.log, the
program directory) is removed afterwards unless SENTRID_BROWSER_KEEP is
set, when its path is printed instead.
"""

import contextlib
import http.server
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

TIMEOUT = 90
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
HTTPS_PORT = 2381

LOCAL_ADMINISTRATOR_INI = "[WEXDConfiguration]\r\nLocalAccessEnabled=true\r\nLocalAccessType=Administrator\r\n"

# Run by Python inside a fresh UTS namespace: sets the host name (any bytes
# the kernel takes, unchecked by the hostname tool) and becomes the command.
SET_HOST_NAME = "import os, socket, sys; socket.sethostname(sys.argv[1]); os.execvp(sys.argv[2], sys.argv[2:])"

FAKE_PROGRAM = """#!/bin/sh
echo "$(basename "$0") $*" >> '{log}'
exit {status}
"""


def skip_for_want_of(need, reason):
    """Skips the class for want of `need`, or fails it where the run names
    that need in SENTRID_REQUIRE (CI: "chromium namespaces xvfb"), so that a
    broken set-up cannot pass as a clean run."""
    if need in os.environ.get("SENTRID_REQUIRE", "").split():
        raise AssertionError(need + " is required in this run (SENTRID_REQUIRE): " + reason)
    raise unittest.SkipTest(reason)


def missing_browser():
    """Why browser tests cannot run here, or None when they can."""
    for program in (CHROMIUM, CHROMEDRIVER):
        if not os.access(program, os.X_OK):
            return program + " is not installed"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    return None


def preload_env(libraries):
    """The settings that preload `libraries` (full paths separated by colons,
    in the order of loading) into the server. ld.so splits LD_PRELOAD at
    blanks as well as at colons: each library is named there without its
    directory, which goes into LD_LIBRARY_PATH (split at colons only)."""
    paths = [path for path in libraries.split(":") if path]
    if not paths:
        return {}
    directories = [os.path.dirname(path) for path in paths if os.path.dirname(path)]
    if os.environ.get("LD_LIBRARY_PATH"):
        directories.append(os.environ["LD_LIBRARY_PATH"])
    env = {"LD_PRELOAD": ":".join(os.path.basename(path) for path in paths)}
    if directories:
        env["LD_LIBRARY_PATH"] = ":".join(directories)
    return env


def write_file(path, text, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as out:
        out.write(text)
    if mode is not None:
        os.chmod(path, mode)


class SentridServer:
    """A private "sentrid -w now" in `scratch`; a context manager."""

    def __init__(self, scratch, bin_dir=None, engine=None, env=None, program_files=None, program_links=None,
                 host_name=None):
        self.scratch = scratch
        self.bin_dir = bin_dir or os.environ["SENTRID_BIN_DIR"]
        self.engine = engine or os.environ["SCRIPTED_ENGINE"]
        self.program = os.path.join(scratch, "program")
        self.root = os.path.join(scratch, "root")
        self.base = os.path.join(self.root, "var/spool/tresko/wbem")
        self.fakes = os.path.join(scratch, "fakes")
        self.fake_log = os.path.join(scratch, "fakes.log")
        self.output = os.path.join(scratch, "sentrid.out")
        self.env = env or {}
        self.program_files = program_files or {}
        self.program_links = program_links or {}
        self.host_name = host_name
        self.process = None

    def url(self, path):
        return "https://127.0.0.1:%d%s" % (HTTPS_PORT, path)

    def program_file(self, name):
        return os.path.join(self.program, name)

    def engine_log(self):
        with contextlib.suppress(FileNotFoundError), open(self.program_file("scriptedengine.log")) as log:
            return log.read()
        return ""

    def engine_script(self, text):
        """The scripted engine's script element (read at every call)."""
        write_file(self.program_file("scriptedengine.xml"), text)

    def fake_calls(self):
        with contextlib.suppress(FileNotFoundError), open(self.fake_log) as log:
            return log.read()
        return ""

    def _lay_out(self):
        shutil.copytree(os.path.join(self.bin_dir, "html"), os.path.join(self.program, "html"))
        for name in ("sentrid", "libtextxml.so"):
            os.symlink(os.path.join(self.bin_dir, name), self.program_file(name))
        os.symlink(self.engine, self.program_file("libjvri.so"))
        self.engine_script("<script percentComplete='100'/>")
        for name, text in self.program_files.items():
            write_file(self.program_file(name), text)
        for name, target in self.program_links.items():
            os.symlink(target, self.program_file(name))
        write_file(os.path.join(self.base, "homepage/tzkwexdx.ini"), LOCAL_ADMINISTRATOR_INI)
        for name in ("mount", "umount"):
            write_file(os.path.join(self.fakes, name), FAKE_PROGRAM.format(log=self.fake_log, status=0), 0o755)

    def _environment(self):
        env = dict(os.environ)
        for name in ("QUILLON", "FACTORY", "SENTRID_CD", "SENTRID_DEBUG_CONSOLE"):
            env.pop(name, None)
        env.update({
            "PATH": self.fakes + ":/usr/bin:/bin",
            "SENTRID_ROOT": self.root,
            "SENTRID_WEB_BASE": self.base,
            "SENTRID_STATE_DIR": os.path.join(self.scratch, "state"),
            "SENTRID_MACHINE": os.path.join(self.bin_dir, "machines/default"),
            "ASAN_OPTIONS": "detect_leaks=0",
        })
        env.update(self.env)
        return env

    def get(self, path, timeout=30):
        """(status, body) of a GET from 127.0.0.1; the certificate is not checked."""
        context = ssl.create_default_context()
        context.check_hostname = False
        context.verify_mode = ssl.CERT_NONE
        try:
            with urllib.request.urlopen(self.url(path), context=context, timeout=timeout) as reply:
                return reply.status, reply.read().decode("latin-1")
        except urllib.error.HTTPError as error:
            return error.code, error.read().decode("latin-1")

    def start(self):
        self._lay_out()
        command = [self.program_file("sentrid"), "-w", "now", "anysystem"]
        # As root the server gets a process namespace of its own, so that it
        # sees no other sentrid daemon on the machine.
        if os.geteuid() == 0 and shutil.which("unshare"):
            command = ["unshare", "--pid", "--fork", "--mount-proc"] + command
        if self.host_name is not None:
            command = ["unshare", "--uts", sys.executable, "-c", SET_HOST_NAME, self.host_name] + command
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(
                command, cwd=self.scratch,
                env=self._environment(), stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                start_new_session=True)
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("sentrid ended (%s):\n%s" % (self.process.returncode, self.server_output()))
            with contextlib.suppress(OSError):
                if self.ready():
                    return self
            time.sleep(0.5)
        self.stop()
        raise RuntimeError("sentrid did not serve its pages in time:\n" + self.server_output())

    def ready(self):
        """The server serves its pages: the main page (not the Loading page)."""
        status, body = self.get("/diagnostics/default.htm", timeout=10)
        return status == 200 and "<frameset" in body

    def server_output(self):
        with contextlib.suppress(FileNotFoundError), open(self.output, errors="replace") as out:
            return out.read()[-4000:]
        return ""

    def stop(self):
        if not self.process or self.process.poll() is not None:
            return
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGTERM)
        try:
            self.process.wait(15)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait(15)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()


class _PageHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = self.server.page.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


class OtherSite:
    """Another site: a plain HTTP server on a free port of the loopback
    address given that answers every GET with the page's text (its address
    in url); a context manager. Another address (127.0.0.2) is another site
    by the browser's rules; another port of 127.0.0.1 is a sibling site."""

    def __init__(self, page, address="127.0.0.1"):
        self.server = http.server.ThreadingHTTPServer((address, 0), _PageHandler)
        self.server.page = page
        self.url = "http://%s:%d/" % self.server.server_address[:2]

    def __enter__(self):
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        return self

    def __exit__(self, *exception):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """Headless Chromium through chromedriver; a context manager."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.driver = None
        self.reported = []

    def start(self):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service

        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", "--window-size=1280,900",
                         "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1, EXCLUDE 127.0.0.2",
                         "--user-data-dir=" + os.path.join(self.scratch, "chromium-profile")):
            options.add_argument(argument)
        options.accept_insecure_certs = True
        # Dialogs stay open until a test answers them (accept_dialog).
        options.set_capability("unhandledPromptBehavior", "ignore")
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(CHROMEDRIVER, log_path=os.path.join(self.scratch, "chromedriver.log"))
        self.driver = webdriver.Chrome(service=service, options=options)
        self.driver.set_page_load_timeout(TIMEOUT)
        self.driver.set_script_timeout(30)
        return self

    def stop(self):
        if self.driver:
            with contextlib.suppress(Exception):
                self.driver.quit()
            self.driver = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exception):
        self.stop()

    def open(self, url):
        self.driver.switch_to.default_content()
        self.driver.get(url)

    def screen(self, width, height):
        """Shows the pages as a browser filling a screen of width x height
        pixels does: the page area and the screen the pages' scripts read
        (screen.width) both get that size, until screen_reset()."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False,
            "screenWidth": width, "screenHeight": height})

    def screen_reset(self):
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    @contextlib.contextmanager
    def frame(self, *names):
        """Works inside the named frame (a path of names from the top)."""
        self.driver.switch_to.default_content()
        for name in names:
            self.wait(lambda d, n=name: self._enter(n), "frame " + name)
        try:
            yield self.driver
        finally:
            self._leave_frames()

    def _leave_frames(self):
        from selenium.common.exceptions import UnexpectedAlertPresentException
        # A dialog the page opened meanwhile stays for accept_dialog.
        with contextlib.suppress(UnexpectedAlertPresentException):
            self.driver.switch_to.default_content()

    def _enter(self, name):
        from selenium.common.exceptions import NoSuchFrameException
        try:
            self.driver.switch_to.frame(name)
            return True
        except NoSuchFrameException:
            return False

    def wait(self, condition, what="condition", timeout=TIMEOUT):
        from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException
        from selenium.webdriver.support.ui import WebDriverWait
        # A page that is being replaced while the condition reads it is
        # looked at again at the next poll.
        return WebDriverWait(self.driver, timeout, poll_frequency=0.2,
                             ignored_exceptions=(NoSuchElementException, StaleElementReferenceException)).until(
                                 condition, "waiting for " + what)

    def frame_location(self, name):
        """The address the named frame of the top window shows."""
        self.driver.switch_to.default_content()
        return self.driver.execute_script("return window.frames[arguments[0]].location.href;", name)

    def wait_for_frame(self, name, ending):
        """Waits until the named frame has loaded a page whose address ends with
        `ending`, the page token's query field (which the server puts into the
        addresses its pages build) taken off."""
        script = ("var f = window.frames[arguments[0]]; if (!f) return false;"
                  "var bare = function(a) { return a.replace(/pageToken=[0-9A-F]{32}&?/, '').replace(/[?&]$/, ''); };"
                  "return bare(f.location.href).endsWith(bare(arguments[1])) && f.document.readyState == 'complete';")
        self.driver.switch_to.default_content()
        self.wait(lambda d: d.execute_script(script, name, ending), name + " to show " + ending)

    def accept_dialog(self, timeout=TIMEOUT):
        """Accepts the next alert or confirm dialog; returns its text."""
        from selenium.webdriver.support import expected_conditions
        dialog = self.wait(expected_conditions.alert_is_present(), "a dialog", timeout)
        text = dialog.text
        dialog.accept()
        return text

    def console_errors(self):
        """The SEVERE console messages since the last call (kept for the report)."""
        # The browser's own asking for a site icon is no page's fault.
        errors = [entry["message"] for entry in self.driver.get_log("browser")
                  if entry.get("level") == "SEVERE" and "/favicon.ico " not in entry["message"]]
        self.reported.extend(errors)
        return errors

    def assert_no_console_errors(self):
        errors = self.console_errors()
        if errors:
            raise AssertionError("browser console errors:\n" + "\n".join(errors))


class BrowserTestCase(unittest.TestCase):
    """One server and one browser for the test class (see the module text)."""

    server_env = None
    program_files = None
    real_engine = False   # True: the built engine (libjvri.so of SENTRID_BIN_DIR) instead of the scripted one
    server_class = SentridServer   # a subclass may lay out more (components beside the program)
    program_links = None
    server_engine = None  # another engine than the scripted or the built one
    server_host_name = None  # the server's own host name (a UTS namespace of its own)

    @classmethod
    def setUpClass(cls):
        reason = missing_browser()
        if reason:
            skip_for_want_of("chromium", reason)
        if cls.server_host_name is not None and (os.geteuid() != 0 or not shutil.which("unshare")):
            skip_for_want_of("namespaces", "a host name of its own needs root and unshare")
        cls.scratch = tempfile.mkdtemp(prefix="sentrid-browser-")
        engine = cls.server_engine
        if engine is None and cls.real_engine:
            engine = os.path.join(os.environ["SENTRID_BIN_DIR"], "libjvri.so")
        cls.server = cls.server_class(cls.scratch, engine=engine, env=cls.server_env,
                                      program_files=cls.program_files, program_links=cls.program_links,
                                      host_name=cls.server_host_name)
        cls.browser = Browser(cls.scratch)
        try:
            cls.server.start()
            cls.browser.start()
        except BaseException:
            cls.browser.stop()
            cls.server.stop()
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise

    def open_main(self):
        """The main window, once its header and survey page are loaded."""
        self.browser.open(self.server.url("/diagnostics/default.htm"))
        self.browser.wait_for_frame("headerFrame", "header.htm")
        self.browser.wait_for_frame("dataFrame", "survey.htm")

    def save_as(self, name):
        """The header's Save link: fills the save-as page with `name` (nothing
        when empty) and presses its button."""
        with self.browser.frame("headerFrame") as page:
            page.find_element("css selector", "#save a").click()
        self.browser.wait_for_frame("dataFrame", "filesave.htm")
        with self.browser.frame("dataFrame") as page:
            field = page.find_element("name", "saAs")
            field.clear()
            if name:
                field.send_keys(name)
            page.find_element("css selector", "a.button").click()

    def click_tab(self, index, menu):
        """Clicks the header's tab and waits for its menu page."""
        with self.browser.frame("headerFrame") as page:
            page.find_element("css selector", "#tab%d a" % index).click()
        self.browser.wait_for_frame("menuFrame", menu)

    @classmethod
    def tearDownClass(cls):
        cls.browser.stop()
        cls.server.stop()
        if os.environ.get("SENTRID_BROWSER_KEEP"):
            print("kept:", cls.scratch)
        else:
            shutil.rmtree(cls.scratch, ignore_errors=True)
