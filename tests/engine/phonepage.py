#!/usr/bin/env python3
"""Plays the phones' page in a headless Chromium, as a player on a phone would.

Usage: phonepage.py URL NAME [SCREENSHOT]
Opens URL, joins as NAME, answers the first music question with choice 1, and once the
final results show prints them, one "final<TAB>name<TAB>total<TAB>phone|desktop" line per
player. Each step
is printed as it is done ("joined", "clicked 1"). With SCREENSHOT, a picture of the page
during the question is saved there. Every wait ends at the page's own state, or fails
after a minute.
"""
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

# The mark the page puts before the name of a player on a phone.
PHONE = "\u260E "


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
        text = lambda element: driver.find_element(By.ID, element).text
        driver.get(url)
        wait.until(lambda d: text("status") == "Type your name and join")
        driver.find_element(By.ID, "name").send_keys(name)
        driver.find_element(By.ID, "join").click()
        # The form goes once the page has joined (the welcome itself may be gone by then).
        form = driver.find_element(By.ID, "joinform")
        wait.until(lambda d: not form.is_displayed())
        print("joined", flush=True)
        first = driver.find_element(By.ID, "c1")
        wait.until(lambda d: first.is_enabled())
        if screenshot:
            driver.save_screenshot(screenshot)
        first.click()
        print("clicked 1", flush=True)
        wait.until(lambda d: text("heading") == "Final results")
        for row in driver.find_elements(By.CSS_SELECTOR, "#players tr"):
            name, total = [cell.text for cell in row.find_elements(By.TAG_NAME, "td")]
            phone = name.startswith(PHONE)
            print("final", name.removeprefix(PHONE), total, "phone" if phone else "desktop",
                  sep="\t", flush=True)
    finally:
        driver.quit()


if __name__ == "__main__":
    main()
