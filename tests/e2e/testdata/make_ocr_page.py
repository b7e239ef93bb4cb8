"""Draws ocr_page.png, the page the end-to-end OCR test reads back.

Short words with wide gaps: each word is a region of its own, and the
regions of one row are joined into a line. Needs python3-pil and
fonts-wqy-microhei; the PNG is kept in the tree so the test needs neither.
"""
from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
SIZE = 48
ROWS = [["识别", "中文"], ["你好", "世界"], ["Hello", "OCR", "2026"]]

font = ImageFont.truetype(FONT, SIZE)
img = Image.new("L", (640, 60 + 90 * len(ROWS)), 255)
draw = ImageDraw.Draw(img)
for i, words in enumerate(ROWS):
    x = 30
    for word in words:
        draw.text((x, 30 + i * 90), word, font=font, fill=0)
        x += draw.textlength(word, font=font) + SIZE
img.save("ocr_page.png", optimize=True)
