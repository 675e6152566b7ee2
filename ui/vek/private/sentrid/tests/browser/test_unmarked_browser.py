"""The pages' script-built acting addresses pressed in a browser that sends
neither Fetch Metadata nor an Origin on a GET (as Firefox 89 does): headless
Chromium asks through a test-only proxy on the loopback that takes those
marks off every request and passes it on to the server's HTTPS port, its
Referer named as the server's own, as such a browser sends it. The page
token that the pages' addresses carry is then the only proof the request
brings, and the buttons act: the configuration header's save writes a
dated snapshot, the slot check's count runs the check."""

import glob
import http.client
import http.server
import os
import ssl
import threading

import sentridbrowser as sb

IDENTIFICATION = (
    "<diagOutput type='idResult' percentComplete='100'>"
    "<category name='overview' caption='Overview'><property name='model' caption='Model' value='Rack 9'/></category>"
    "<category name='system' caption='System'>"
    "<device name='cpu' caption='CPU'><property name='speed' caption='Speed' value='2 GHz'/>"
    "<test name='t' caption='CPU test'/></device>"
    "</category>"
    "</diagOutput>")

# The marks a browser without Fetch Metadata does not send on a GET.
MARKS = ("origin", "sec-fetch-", "sec-ch-")
# What the proxy does not pass on as it stands.
HOP = ("host", "connection", "keep-alive", "accept-encoding", "content-length", "transfer-encoding", "referer")


class MarkFreeProxy:
    """http://127.0.0.1:<port> passed on to https://127.0.0.1:2381 without the
    marks; `asked` holds the path and headers of every request passed on."""

    def __init__(self):
        self.asked = []
        proxy = self
        target = "https://127.0.0.1:%d" % sb.HTTPS_PORT

        class Handler(http.server.BaseHTTPRequestHandler):
            def forward(self):
                body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
                own = "http://127.0.0.1:%d" % proxy.port
                headers = {name: value for name, value in self.headers.items()
                           if not name.lower().startswith(MARKS) and name.lower() not in HOP}
                referer = self.headers.get("Referer")
                if referer:
                    headers["Referer"] = referer.replace(own, target, 1)
                headers["Host"] = "127.0.0.1:%d" % sb.HTTPS_PORT
                if body:
                    headers["Content-Length"] = str(len(body))
                proxy.asked.append((self.path, dict(headers)))
                context = ssl.create_default_context()
                context.check_hostname = False
                context.verify_mode = ssl.CERT_NONE
                connection = http.client.HTTPSConnection("127.0.0.1", sb.HTTPS_PORT, context=context,
                                                         timeout=sb.TIMEOUT)
                try:
                    connection.request(self.command, self.path, body=body or None, headers=headers)
                    reply = connection.getresponse()
                    data = reply.read()
                    self.send_response(reply.status)
                    for name, value in reply.getheaders():
                        if name.lower() in ("connection", "transfer-encoding", "content-length"):
                            continue
                        self.send_header(name, value.replace(target, own) if name.lower() == "location" else value)
                    self.send_header("Content-Length", str(len(data)))
                    self.end_headers()
                    self.wfile.write(data)
                finally:
                    connection.close()

            do_GET = forward
            do_POST = forward

            def log_message(self, *arguments):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class UnmarkedBrowser(sb.BrowserTestCase):
    program_files = {"scriptedengine.xml": "<script percentComplete='100' idFile='id.xml'/>",
                     "id.xml": IDENTIFICATION}

    def setUp(self):
        self.proxy = MarkFreeProxy()
        self.addCleanup(self.proxy.close)

    def asked_without_marks(self, page, field):
        """The requests for the page with the field in their query: each
        without any mark, with the page token as the query's first field."""
        asked = [(path, headers) for path, headers in self.proxy.asked
                 if path.startswith("/diagnostics/" + page + "?") and field + "=" in path]
        self.assertTrue(asked, self.proxy.asked)
        for path, headers in asked:
            self.assertFalse([name for name in headers if name.lower().startswith(MARKS)], headers)
            self.assertRegex(path, r"\?pageToken=[0-9A-F]{32}&")

    def test_buttons_act(self):
        driver = self.browser.driver
        snapshots = os.path.join(self.server.program, "??-??-????-??-??-??.config.xml")

        def slot_checked(driver):
            return "ID Mismatch" in driver.page_source

        # The page, the script its button runs, what shows that it acted, and
        # the page and field of the address the script built.
        cases = (
            ("configrecordheader.htm", "saveConfig()", lambda driver: bool(glob.glob(snapshots)),
             "configrecordheader.htm", "saveConfig"),
            ("slotverify.htm", "document.slotVerifyForm.cards.value = '5'; validate()", slot_checked,
             "slotverify.htm", "cards"),
        )
        for page, press, acted, asked_page, field in cases:
            with self.subTest(page=page):
                self.browser.open(self.proxy.url("/diagnostics/" + page))
                self.browser.wait(lambda d: d.execute_script("return document.readyState == 'complete';"), page)
                self.assertNotIn("queryLeftOut", driver.current_url)
                driver.execute_script(press)
                self.browser.wait(acted, "the press of " + page + " acting")
                self.asked_without_marks(asked_page, field)
        self.assertEqual(self.browser.console_errors(), [])
