#!/usr/bin/env python3
"""Plays the phones' page in several headless Chromiums at once, for the sync bench.

Usage: phonepages.py URL COUNT
Opens COUNT pages at URL, joins them as phone1..phoneCOUNT (printing "joined" once all
have), and in each music question has every page tap a choice once its clock has counted
a second down, so that the clip has started everywhere. Ends ("done") once every page shows
the final results. Every wait ends at the pages' own state, or fails after two minutes.
"""
import os
import random
import sys
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# The browser the tests play the page in.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "engine"))
from phonepage import browser  # noqa: E402

# What the bench reads of a page in one call: its heading, its clock, whether the choices
# may be tapped.
STATE = """return [document.getElementById('heading').textContent,
                   document.getElementById('clock').textContent,
                   !document.getElementById('c1').disabled];"""


def main():
    url, count = sys.argv[1], int(sys.argv[2])
    drivers = []
    try:
        for n in range(count):
            driver = browser()
            drivers.append(driver)
            driver.get(url)
            wait = WebDriverWait(driver, 120)
            wait.until(lambda d: d.find_element(By.ID, "status").text == "Type your name and join")
            driver.find_element(By.ID, "name").send_keys("phone%d" % (n + 1))
            driver.find_element(By.ID, "join").click()
            form = driver.find_element(By.ID, "joinform")
            wait.until(lambda d: not form.is_displayed())
        print("joined", flush=True)
        tapped = [None] * count
        done = [False] * count
        deadline = time.monotonic() + 120
        while not all(done):
            for n, driver in enumerate(drivers):
                if done[n]:
                    continue
                heading, clock, open_ = driver.execute_script(STATE)
                if heading == "Final results":
                    done[n] = True
                    deadline = time.monotonic() + 120
                elif open_ and tapped[n] != heading and clock.isdigit() and int(clock) > 0 \
                        and driver.execute_script(
                            "return performance.now() - state.startpage") > 1000:
                    driver.find_element(By.ID, "c%d" % random.randint(1, 4)).click()
                    tapped[n] = heading
                    deadline = time.monotonic() + 120
            time.sleep(0.1)  # polling four browsers costs the machine the sound's time
            if time.monotonic() > deadline:
                raise SystemExit("the pages stopped moving")
        print("done", flush=True)
    finally:
        for driver in drivers:
            driver.quit()


if __name__ == "__main__":
    main()
