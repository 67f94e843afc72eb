#!/usr/bin/env python3
"""Plays the phones' page in a headless Chromium, as a player on a phone would.

Usage: phonepage.py URL NAME [SCREENSHOT]
Opens URL, joins as NAME and plays every question: a music question is answered with
choice 1; a trivia question of the tests' bank ("question number N?") with its answer
"answerN", which the host checks. Once the final results show it prints them, one
"final<TAB>name<TAB>total<TAB>phone|desktop" line per player. Each step is printed as it
is done ("joined", "clicked 1", "typed answerN in Question K"). With SCREENSHOT, a picture
of the page during the first question of each kind is saved there, "{kind}" in it
replaced by "music" or "trivia". Every wait ends at the page's own state, or fails after a minute.
"""
import re
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# The mark the page puts before the name of a player on a phone.
PHONE = "\u260E "

# What the player sees of the question: its heading, whether the music question's choices
# may be tapped, whether a trivia question shows, its clock and its text.
STATE = """const shown = (id) => !document.getElementById(id).closest('.hidden');
return [document.getElementById('heading').textContent,
        shown('choices') && !document.getElementById('c1').disabled,
        shown('trivia'), document.getElementById('clock').textContent,
        document.getElementById('question').textContent];"""


def browser():
    """A headless Chromium the size of a phone, that plays sound without a tap first."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=420,760",
                     "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(argument)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def main():
    url, name = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    driver = browser()
    try:
        wait = WebDriverWait(driver, 60)
        find = lambda element: driver.find_element(By.ID, element)
        driver.get(url)
        wait.until(lambda d: find("status").text == "Type your name and join")
        find("name").send_keys(name)
        find("join").click()
        # The form goes once the page has joined (the welcome itself may be gone by then).
        form = find("joinform")
        wait.until(lambda d: not form.is_displayed())
        print("joined", flush=True)
        played, shot = set(), set()

        # What there is to do now: a question of either kind open and not played yet, or
        # the end. The page is read in one go, so that no message changes it meanwhile.
        def ready(d):
            heading, choices, trivia, clock, question = d.execute_script(STATE)
            if heading == "Final results":
                return "end", heading, question
            if heading in played:
                return None
            if choices:
                return "music", heading, question
            if trivia and clock.isdigit() and int(clock) > 0:
                return "trivia", heading, question
            return None

        while True:
            kind, heading, question = wait.until(ready)
            if kind == "end":
                break
            played.add(heading)
            if screenshot and kind not in shot:
                shot.add(kind)
                driver.save_screenshot(screenshot.replace("{kind}", kind))
            if kind == "music":
                find("c1").click()
                print("clicked 1", flush=True)
            else:
                number = re.search(r"(\d+)", question)
                line = "answer" + number.group(1) if number else "pass"
                find("line").send_keys(line)
                find("send").click()
                print("typed", line, "in", heading, flush=True)
        for row in driver.find_elements(By.CSS_SELECTOR, "#players tr"):
            name, total = [cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
            phone = name.startswith(PHONE)
            print("final", name.removeprefix(PHONE), total, "phone" if phone else "desktop",
                  sep="\t", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
