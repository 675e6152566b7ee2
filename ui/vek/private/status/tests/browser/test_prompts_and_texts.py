"""The status page's prompt box in a headless browser window of 1280 x 800,
for questions of the scripted engine's job status: a question larger than
the 500 x 200 pixels its test asks for (a 256-byte buffer shown as hex)
stays inside the box, whose buttons stay in sight and off the test rows,
and the box leaves the heading and the loop line uncovered; the test list
below the box fits the frame, which grows no scroll bar of its own; a question
whose texts hold markup, and an ended job whose results and errors hold
markup, show them as text."""

import os
import xml.etree.ElementTree as ElementTree

import sentridbrowser as sb

HEX_DUMP = "".join("%02X " % (n % 256) for n in range(256))
CAPTION = "Serial Port 1, Get backplane/midplane(1) NVRAM buffer test"


def job_status(prompt, caption, rows=20):
    """A running job by loops (so that it has a loop line) whose first row asks `prompt`."""
    lines = ["<diagUpdate loop='0' recordNum='%d' TestCaption='%s' device='com%d' test='t%d' "
             "OperationCaption='step' currentState='running' percentComplete='10'>%s</diagUpdate>"
             % (n, caption if n == 0 else "row %d" % n, n, n, prompt if n == 0 else "") for n in range(rows)]
    return ("<diagOutput type='jobStatus' caption='Interactive Test' currentState='running' percentComplete='10' "
            "currentLoop='0' testLoops='1' elapsedTime='5'>%s</diagOutput>\n" % "".join(lines))


# Rectangles of the page in the data frame: the box, what of the question's
# text can be seen (its rectangle cut by every scrolling block around it up
# to the box), the buttons, the heading, the loop line and the test rows
# that can be seen.
LAYOUT = """
function rect(e) { var r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; }
function cut(a, b) { return [Math.max(a[0], b[0]), Math.max(a[1], b[1]), Math.min(a[2], b[2]), Math.min(a[3], b[3])]; }
var box = document.getElementById('rootIt');
var text = document.querySelector('#scrollContentIt b');
var seen = rect(text);
for (var e = text.parentElement; e && e != box.parentElement; e = e.parentElement) {
  var style = getComputedStyle(e);
  if (style.overflowX != 'visible' || style.overflowY != 'visible')
    seen = cut(seen, rect(e));
}
var rowsArea = document.getElementById('gif0').closest('div');
return {
  box: rect(box),
  text: seen,
  scrolls: Array.from(document.querySelectorAll('#rootIt *')).some(
      e => ['auto', 'scroll'].indexOf(getComputedStyle(e).overflowY) >= 0 && e.scrollHeight > e.clientHeight),
  buttons: Array.from(document.querySelectorAll('#scrollContentIt input')).map(b => {
    var r = rect(b);
    var top = document.elementFromPoint((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
    return {rect: r, onTop: top == b};
  }),
  heading: rect(document.querySelector('td.head')),
  loop: rect(document.getElementById('jobLoop')),
  rows: Array.from(document.querySelectorAll('img[id^=gif]')).map(i => cut(rect(i.closest('tr')), rect(rowsArea)))
      .filter(r => r[3] > r[1]),
  window: [0, 0, document.documentElement.clientWidth, window.innerHeight]
};
"""


def inside(inner, outer):
    return (inner[0] >= outer[0] - 0.5 and inner[1] >= outer[1] - 0.5 and inner[2] <= outer[2] + 0.5
            and inner[3] <= outer[3] + 0.5)


def overlap(a, b):
    return min(a[2], b[2]) - max(a[0], b[0]) > 0.5 and min(a[3], b[3]) - max(a[1], b[1]) > 0.5


class StatusTab(sb.BrowserTestCase):
    """Shows the class's job status, whose first row asks its question, on the Status tab."""

    question = None
    caption = CAPTION

    @classmethod
    def job(cls):
        return job_status(cls.question, cls.caption)

    @classmethod
    def setUpClass(cls):
        cls.program_files = {
            "scriptedengine.xml": "<script percentComplete='100' jobReplies='jobs.txt'/>",
            "jobs.txt": cls.job(),
        }
        super().setUpClass()

    def open_status(self):
        self.browser.driver.set_window_size(1280, 800)
        self.open_main()
        self.click_tab(2, "statusmenu.htm")
        self.browser.wait_for_frame("dataFrame", "status.htm")

    def show_question(self):
        self.open_status()
        shown = "return getComputedStyle(parent.frames.dataFrame.document.getElementById('rootIt')).visibility;"
        self.browser.driver.switch_to.default_content()
        self.browser.wait(lambda d: d.execute_script(shown) == "visible", "the prompt box")

    def layout(self):
        with self.browser.frame("dataFrame") as page:
            return page.execute_script(LAYOUT)

    def screenshot(self, name):
        """Kept beside the scratch files when SENTRID_BROWSER_KEEP is set, to be looked at."""
        if os.environ.get("SENTRID_BROWSER_KEEP"):
            self.browser.driver.switch_to.default_content()
            self.browser.driver.save_screenshot(os.path.join(self.scratch, name))


class LargeQuestion(StatusTab):
    question = ("<diagPrompt device='com0' test='t0' width='500' height='200'>%s<option caption='Ok'/>"
                "</diagPrompt>" % HEX_DUMP)

    def test_the_box_holds_its_question_and_buttons_off_the_rows(self):
        self.show_question()
        self.screenshot("large-question.png")
        layout = self.layout()
        box = layout["box"]
        self.assertTrue(inside(box, layout["window"]), layout)
        # Its size is the one asked for (and a border).
        self.assertAlmostEqual(box[2] - box[0], 504, delta=1)
        self.assertAlmostEqual(box[3] - box[1], 204, delta=1)
        # The text is seen inside the box only, and the rest of it is
        # reached by scrolling there.
        self.assertTrue(inside(layout["text"], box), layout)
        self.assertTrue(layout["scrolls"], layout)
        self.assertEqual(len(layout["buttons"]), 1)
        for button in layout["buttons"]:
            self.assertTrue(inside(button["rect"], box), layout)
            self.assertTrue(button["onTop"], layout)
            for row in layout["rows"]:
                self.assertFalse(overlap(button["rect"], row), layout)
        # The heading and the loop line stay in sight.
        self.assertFalse(overlap(box, layout["heading"]), layout)
        self.assertFalse(overlap(box, layout["loop"]), layout)
        self.assertTrue(layout["rows"], layout)
        for row in layout["rows"]:
            self.assertFalse(overlap(box, row), layout)
        # The end of the question is reached by scrolling inside the box.
        with self.browser.frame("dataFrame") as page:
            page.execute_script("document.querySelectorAll('#rootIt *').forEach(e => e.scrollTop = e.scrollHeight);")
            end = page.execute_script(
                "var range = document.createRange(); var b = document.querySelector('#scrollContentIt b');"
                "var last = b.firstChild.length;"
                "range.setStart(b.firstChild, last - 3); range.setEnd(b.firstChild, last);"
                "var r = range.getBoundingClientRect(); var x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;"
                "var top = document.elementFromPoint(x, y); return top == b || b.contains(top);")
        self.screenshot("large-question-scrolled.png")
        self.assertTrue(end)
        with self.browser.frame("dataFrame") as page:
            page.find_element("name", "button0").click()
            self.assertEqual(page.execute_script(
                "return getComputedStyle(document.getElementById('rootIt')).visibility;"), "hidden")
        self.browser.assert_no_console_errors()


class SmallQuestion(StatusTab):
    question = ("<diagPrompt device='com0' test='t0' type='' width='500' height='200'>Is the sample light on?"
                "<option caption='Yes'/><option caption='No'/></diagPrompt>")

    def test_a_small_question_keeps_its_place(self):
        self.show_question()
        self.screenshot("small-question.png")
        layout = self.layout()
        box = layout["box"]
        self.assertTrue(inside(layout["text"], box), layout)
        self.assertFalse(layout["scrolls"], layout)
        self.assertEqual(len(layout["buttons"]), 2)
        for button in layout["buttons"]:
            self.assertTrue(inside(button["rect"], box), layout)
            self.assertTrue(button["onTop"], layout)
        self.assertFalse(overlap(box, layout["heading"]), layout)
        self.assertFalse(overlap(box, layout["loop"]), layout)
        self.browser.assert_no_console_errors()


# The data frame's own scrolling and where its test list ends: whether the
# page scrolls as a whole, and the list's bottom and its last row's, with the
# list scrolled to its end, against the frame's height.
FIT = """
var list = document.querySelector('div.testList');
list.scrollTop = list.scrollHeight;
var rows = list.querySelectorAll('tr');
var root = document.scrollingElement;
return {
  pageScrolls: root.scrollHeight > root.clientHeight,
  listBottom: list.getBoundingClientRect().bottom,
  lastRowBottom: rows[rows.length - 1].getBoundingClientRect().bottom,
  height: window.innerHeight
};
"""


class QuestionOverTheList(StatusTab):
    """A question of the size its test asks for over a list of 20 tests, in a
    window of 1280 x 800: the data frame keeps one scroll bar, the list's,
    and the list's last row can be brought into sight."""

    question = ("<diagPrompt device='com0' test='t0' type='' width='500' height='200'>Is the sample light on?"
                "<option caption='Yes'/><option caption='No'/></diagPrompt>")

    def test_the_list_fits_below_the_box(self):
        self.show_question()
        with self.browser.frame("dataFrame") as page:
            # The box has pushed the list (and its heading) down.
            self.browser.wait(lambda d: page.execute_script(
                "return document.getElementById('jobLoop').closest('table').nextElementSibling.style.marginTop"
                " != '';"), "the list below the box")
            fit = page.execute_script(FIT)
        self.screenshot("question-over-the-list.png")
        self.assertFalse(fit["pageScrolls"], fit)
        self.assertLessEqual(fit["listBottom"], fit["height"] + 0.5, fit)
        self.assertLessEqual(fit["lastRowBottom"], fit["height"] + 0.5, fit)
        self.browser.assert_no_console_errors()


MARKUP = "a &quot;q&quot; &apos;s&apos; &amp;amp; &lt;/script&gt;&lt;img src=x onerror=window.__pwned=1&gt;"
MARKUP_TEXT = "a \"q\" 's' &amp; </script><img src=x onerror=window.__pwned=1>"


class QuestionWithMarkup(StatusTab):
    """Every text of the question, its test and its answer holds markup."""

    question = ("<diagPrompt device='%s' test='%s' width='500' height='200'>%s<option caption='%s'/>"
                "<option caption='%s'/></diagPrompt>" % (MARKUP, MARKUP, MARKUP, MARKUP, MARKUP))
    caption = MARKUP

    def test_the_texts_show_as_text(self):
        self.show_question()
        with self.browser.frame("dataFrame") as page:
            self.assertEqual(page.execute_script("return document.querySelectorAll('img[src=x]').length;"), 0)
            self.assertIsNone(page.execute_script("return window.__pwned;"))
            self.assertEqual(page.execute_script("return document.querySelector('#scrollContentIt b').textContent;"),
                             MARKUP_TEXT)
            self.assertEqual(page.execute_script("return document.getElementById('handleIt').textContent;"),
                             MARKUP_TEXT)
            self.assertEqual(page.execute_script(
                "return Array.from(document.querySelectorAll('#scrollContentIt input')).map(b => b.value);"),
                [" " + MARKUP_TEXT + " "] * 2)
        with self.browser.frame("invisibleFrame") as page:
            self.assertEqual(page.execute_script(
                "return [document.promptForm.device.value, document.promptForm.test.value];"),
                [MARKUP_TEXT, MARKUP_TEXT])
        # The answer goes back with the names as they were.
        with self.browser.frame("dataFrame") as page:
            page.find_element("name", "button1").click()
        self.browser.wait(lambda d: "<diagResponse" in self.server.engine_log(), "the answer")
        line = [line for line in self.server.engine_log().splitlines() if "<diagResponse" in line][0]
        answer = ElementTree.fromstring(line[line.index("<diagResponse"):])
        self.assertEqual((answer.get("device"), answer.get("test"), answer.get("value")),
                         (MARKUP_TEXT, MARKUP_TEXT, "1"))
        self.browser.assert_no_console_errors()



class EndedJobWithMarkup(StatusTab):
    """A failed job whose result, test time and job error hold markup."""

    @classmethod
    def job(cls):
        return ("<diagOutput type='jobStatus' caption='Quick Test' currentState='idle' percentComplete='100'>"
                "<diagUpdate loop='0' recordNum='1' TestCaption='Memory' currentState='failed' "
                "percentComplete='100'/>"
                "<testResult loop='0' recordNum='1' TestCaption='Memory' currentState='failed' "
                "percentComplete='100' testTime='%s'><error caption='%s'>%s</error></testResult>"
                "<error caption='Unable to write to file'>%s</error></diagOutput>\n" % (MARKUP, MARKUP, MARKUP, MARKUP))

    def test_the_texts_show_as_text(self):
        self.open_status()
        with self.browser.frame("dataFrame") as page:
            self.browser.wait(lambda d: "Unable to write to file" in page.execute_script(
                "return document.getElementById('jobStatus').textContent;"), "the job's error")
            self.assertEqual(page.execute_script("return document.getElementById('jobStatus').textContent;"),
                             "Testing Completed! - One or more tests failed - Unable to write to file " + MARKUP_TEXT)
            self.assertEqual(page.execute_script("return document.getElementById('testTime0').textContent;"),
                             MARKUP_TEXT)
            self.assertEqual(page.execute_script("return document.getElementById('state0').title;"),
                             MARKUP_TEXT + ": See Error Log for more information")
            self.assertEqual(page.execute_script("return document.querySelectorAll('img[src=x]').length;"), 0)
            self.assertIsNone(page.execute_script("return window.__pwned;"))
        self.browser.assert_no_console_errors()


if __name__ == "__main__":
    import unittest
    unittest.main()
