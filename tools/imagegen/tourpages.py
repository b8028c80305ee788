"""The three welcome tour pages: a whole window face each, 636x564 with alpha.

Each page shows the word-mark, a drawn screenshot of the messaging client presenting one
feature, the page dots and a caption; the main button sits on the darker bottom band.
"""

from canvas import (Canvas, VerticalGradient, circle, polygon, polyline, rect, rgb, rounded,
                    text, text_width, union)
from controls import TOUR_BAND
from emblems import draw_wordmark

WIDTH, HEIGHT = 636, 564
BAND_TOP = 515
DOTS_Y = 467
CAPTION_Y = 500
DOT_SPACING = 16
CURRENT_DOT = rgb("#43B02A")
OTHER_DOT = rgb("#C3CBD2")

CAPTIONS = [
    "组织架构一键同步，跨部门协作更轻松",
    "群组讨论按话题区分，沟通更清晰高效",
    "邮件、办公流程、任务提醒，一站汇聚",
]

# The screenshot's window and its three columns.
SHOT = (108, 84, 528, 424)
HEADER_BOTTOM = SHOT[1] + 34
NAV_RIGHT = SHOT[0] + 45
LIST_RIGHT = SHOT[0] + 175
MAIN_LEFT = LIST_RIGHT + 12

INK = rgb("#33404B")
MUTED = rgb("#8A97A3")
LINE = rgb("#DDE3E8")
BLUE = rgb("#2F84D6")
WHITE = rgb("#FFFFFF")
AVATAR_COLOURS = [rgb(c) for c in ("#F39C4A", "#4FA3E0", "#58B368", "#9B7BD4", "#E36F6F")]


def _label(canvas, x, y, content, size=9.5, colour=INK, anchor="lm"):
    canvas.paint(text((x, y), content, size, anchor=anchor), colour)


def _bar(canvas, x, y, width, colour=rgb("#CDD5DC")):
    """A grey stand-in for a line of small text."""
    canvas.paint(rounded((x, y - 2, x + width, y + 2), 2), colour)


def _avatar(canvas, cx, cy, radius, colour, initial):
    canvas.paint(circle(cx, cy, radius), colour)
    _label(canvas, cx, cy, initial, radius * 1.05, WHITE, anchor="mm")


def _chat_icon(cx, cy):
    return union(rounded((cx - 8, cy - 7, cx + 8, cy + 4), 4),
                 polygon([(cx - 4, cy + 2), (cx - 6, cy + 8), (cx + 1, cy + 3)]))


def _contacts_icon(cx, cy):
    return union(circle(cx, cy - 3.5, 3.8), rounded((cx - 7, cy + 1.5, cx + 7, cy + 9), 4))


def _mail_icon(cx, cy):
    return rect((cx - 8, cy - 6, cx + 8, cy + 6))


def _mail_flap(cx, cy):
    return polyline([(cx - 7, cy - 5), (cx, cy + 1), (cx + 7, cy - 5)], 1.3)


def _tasks_icon(cx, cy):
    return rounded((cx - 7, cy - 7, cx + 7, cy + 7), 2)


def _tasks_tick(cx, cy):
    return polyline([(cx - 3.5, cy), (cx - 1, cy + 3), (cx + 4, cy - 3)], 1.6)


# Each navigation icon: its light shape and the detail cut into it in the background colour.
NAV_ICONS = [(_chat_icon, None), (_contacts_icon, None), (_mail_icon, _mail_flap),
             (_tasks_icon, _tasks_tick)]
NAV_BACKGROUND = rgb("#2B3A48")


def _nav_icons(canvas, active):
    """The dark navigation column: chat, contacts, mail and tasks, one of them active."""
    x = (SHOT[0] + 1 + NAV_RIGHT) / 2
    for index, (shape, detail) in enumerate(NAV_ICONS):
        y = HEADER_BOTTOM + 24 + 36 * index
        colour, background = rgb("#AEBBC7"), NAV_BACKGROUND
        if index == active:
            colour, background = WHITE, BLUE
            canvas.paint(rounded((x - 15, y - 15, x + 15, y + 15), 5), BLUE)
        canvas.paint(shape(x, y), colour)
        if detail:
            canvas.paint(detail(x, y), background)


def _list_panel(canvas, items, selected):
    """Conversations or folders: coloured avatar, name and a stand-in subtitle."""
    x = NAV_RIGHT
    for index, (name, initial) in enumerate(items):
        top = HEADER_BOTTOM + 6 + 40 * index
        if index == selected:
            canvas.paint(rect((x, top, LIST_RIGHT, top + 40)), rgb("#DCE8F4"))
        cy = top + 20
        _avatar(canvas, x + 19, cy, 12, AVATAR_COLOURS[index % len(AVATAR_COLOURS)], initial)
        _label(canvas, x + 37, cy - 6, name, 10)
        _bar(canvas, x + 37, cy + 8, 52 + (index * 23) % 40)


def _window(canvas, nav_active):
    x0, y0, x1, y1 = SHOT
    canvas.shadow(rounded((x0, y0 + 3, x1, y1 + 3), 4), rgb("#1F2A33", 90), 6)
    canvas.paint(rounded(SHOT, 4), rgb("#AFBBC6"))
    window = rounded((x0 + 1, y0 + 1, x1 - 1, y1 - 1), 3)
    canvas.paint(window, WHITE)
    header = VerticalGradient(y0, HEADER_BOTTOM, [(0, rgb("#4A9BE2")), (1, rgb("#2D78C2"))])
    canvas.paint(rect((x0, y0, x1, HEADER_BOTTOM)), header, clip=window)
    draw_wordmark(canvas, x0 + 10, y0 + 8, 50, 18, lettering=WHITE)
    canvas.paint(rounded((x0 + 150, y0 + 9, x0 + 300, y0 + 26), 8.5), rgb("#FFFFFF", 70))
    canvas.paint(circle(x0 + 162, y0 + 17, 3.5), rgb("#FFFFFF", 200))
    canvas.paint(circle(x0 + 162, y0 + 17, 2.3), rgb("#5A9FDE"))
    _label(canvas, x0 + 171, y0 + 17.5, "搜索", 9, rgb("#FFFFFF", 200))
    _avatar(canvas, x1 - 22, y0 + 17, 9, rgb("#F6B04E"), "我")
    canvas.paint(rect((x0, HEADER_BOTTOM, NAV_RIGHT, y1)), NAV_BACKGROUND, clip=window)
    canvas.paint(rect((NAV_RIGHT, HEADER_BOTTOM, LIST_RIGHT, y1)), rgb("#F2F5F8"), clip=window)
    canvas.paint(rect((LIST_RIGHT - 1, HEADER_BOTTOM, LIST_RIGHT, y1 - 1)), LINE)
    _nav_icons(canvas, nav_active)


def _triangle(canvas, x, y, expanded):
    if expanded:
        shape = polygon([(x - 3.5, y - 2), (x + 3.5, y - 2), (x, y + 2.5)])
    else:
        shape = polygon([(x - 2, y - 3.5), (x - 2, y + 3.5), (x + 2.5, y)])
    canvas.paint(shape, MUTED)


def _panel_title(canvas, title):
    _label(canvas, MAIN_LEFT, HEADER_BOTTOM + 18, title, 12)
    canvas.paint(rect((LIST_RIGHT, HEADER_BOTTOM + 35, SHOT[2] - 1, HEADER_BOTTOM + 36)), LINE)


def _directory(canvas):
    """Page 1: the organisation directory with its one-click synchronisation."""
    _window(canvas, 1)
    _list_panel(canvas, [("组织架构", "组"), ("我的群组", "群"), ("常用联系人", "常"),
                         ("外部联系人", "外")], 0)
    _panel_title(canvas, "组织架构")
    right = SHOT[2] - 12
    canvas.paint(rounded((right - 64, HEADER_BOTTOM + 8, right, HEADER_BOTTOM + 28), 4),
                 rgb("#4CAF3E"))
    _label(canvas, right - 32, HEADER_BOTTOM + 18, "一键同步", 9.5, WHITE, anchor="mm")
    rows = [
        (0, True, "Tova 科技", "(128)"), (1, True, "研发中心", "(46)"),
        (2, None, "张伟", "张"), (2, None, "李娜", "李"), (2, None, "王磊", "王"),
        (1, False, "产品部", "(18)"), (1, False, "市场部", "(25)"),
        (1, False, "人力资源部", "(12)"), (1, False, "财务部", "(9)"),
    ]
    for index, (level, expanded, name, extra) in enumerate(rows):
        y = HEADER_BOTTOM + 52 + 28 * index
        x = MAIN_LEFT + 4 + 18 * level
        if expanded is None:
            _avatar(canvas, x + 6, y, 9, AVATAR_COLOURS[index % 5], extra)
            _label(canvas, x + 21, y, name, 10)
            _bar(canvas, x + 62, y, 60)
            continue
        _triangle(canvas, x, y, expanded)
        _label(canvas, x + 9, y, name, 10)
        _label(canvas, x + 13 + text_width(name, 10), y, extra, 9, MUTED)


def _bubble(canvas, y, content, mine, name, initial, colour):
    size = 9.5
    width = text_width(content, size) + 20
    if mine:
        right = SHOT[2] - 40
        _avatar(canvas, right + 20, y + 9, 11, rgb("#F6B04E"), initial)
        canvas.paint(rounded((right - width, y, right, y + 26), 6), rgb("#CDE5FB"))
        _label(canvas, right - width / 2, y + 13, content, size, anchor="mm")
        return
    left = MAIN_LEFT + 28
    _avatar(canvas, MAIN_LEFT + 11, y + 2, 11, colour, initial)
    _label(canvas, left, y - 6, name, 8.5, MUTED)
    canvas.paint(rounded((left, y + 2, left + width, y + 28), 6), rgb("#EEF1F4"))
    _label(canvas, left + width / 2, y + 15, content, size, anchor="mm")


def _group_discussion(canvas):
    """Page 2: a group whose discussion is split into topics."""
    _window(canvas, 0)
    _list_panel(canvas, [("项目讨论组", "项"), ("产品设计", "产"), ("市场推广", "市"),
                         ("技术支持", "技"), ("行政通知", "行")], 0)
    _label(canvas, MAIN_LEFT, HEADER_BOTTOM + 14, "项目讨论组", 12)
    _label(canvas, MAIN_LEFT + text_width("项目讨论组", 12) + 5, HEADER_BOTTOM + 14, "(12人)",
           9, MUTED)
    x = MAIN_LEFT
    for index, topic in enumerate(["# 版本发布", "# 设计评审", "# 测试反馈"]):
        colour = BLUE if index == 0 else MUTED
        _label(canvas, x, HEADER_BOTTOM + 38, topic, 9.5, colour)
        width = text_width(topic, 9.5)
        if index == 0:
            canvas.paint(rect((x, HEADER_BOTTOM + 47, x + width, HEADER_BOTTOM + 49)), BLUE)
        x += width + 16
    canvas.paint(rect((LIST_RIGHT, HEADER_BOTTOM + 49, SHOT[2] - 1, HEADER_BOTTOM + 50)), LINE)
    top = HEADER_BOTTOM + 76
    _bubble(canvas, top, "新版本今晚发布，请大家确认", False, "张伟", "张", AVATAR_COLOURS[0])
    _bubble(canvas, top + 48, "收到，测试已经通过", True, "", "我", None)
    _bubble(canvas, top + 96, "发布说明已更新到文档", False, "李娜", "李", AVATAR_COLOURS[1])
    _bubble(canvas, top + 144, "好的，我来通知客户", True, "", "我", None)
    bottom = SHOT[3] - 1
    canvas.paint(rect((LIST_RIGHT, bottom - 46, SHOT[2] - 1, bottom - 45)), LINE)
    for i in range(3):
        canvas.paint(circle(MAIN_LEFT + 6 + 18 * i, bottom - 35, 5), rgb("#BFC9D2"))
    right = SHOT[2] - 12
    canvas.paint(rounded((right - 48, bottom - 26, right, bottom - 8), 4), BLUE)
    _label(canvas, right - 24, bottom - 17, "发送", 9.5, WHITE, anchor="mm")


def _card(canvas, top, height, title, count=None):
    left, right = MAIN_LEFT - 4, SHOT[2] - 10
    canvas.paint(rounded((left, top, right, top + height), 4), LINE)
    canvas.paint(rounded((left + 1, top + 1, right - 1, top + height - 1), 3), WHITE)
    _label(canvas, left + 10, top + 14, title, 10.5)
    if count:
        badge_x = left + 18 + text_width(title, 10.5)
        canvas.paint(circle(badge_x, top + 14, 6.5), rgb("#E5533F"))
        _label(canvas, badge_x, top + 14, count, 8, WHITE, anchor="mm")
    return left + 10, right - 10


def _workflow_steps(canvas, left, right, y):
    steps = ["提交", "部门审批", "财务审批", "完成"]
    gap = (right - left - 20) / (len(steps) - 1)
    xs = [left + 10 + gap * i for i in range(len(steps))]
    canvas.paint(rect((xs[0], y - 1, xs[-1], y + 1)), rgb("#C9D2DA"))
    canvas.paint(rect((xs[0], y - 1, xs[2], y + 1)), rgb("#4CAF3E"))
    for index, (x, name) in enumerate(zip(xs, steps)):
        done = index < 3
        canvas.paint(circle(x, y, 7), rgb("#4CAF3E") if done else rgb("#C9D2DA"))
        if done:
            canvas.paint(polyline([(x - 3, y), (x - 0.8, y + 2.5), (x + 3.2, y - 2.5)], 1.4),
                         WHITE)
        _label(canvas, x, y + 17, name, 8.5, INK if done else MUTED, anchor="mm")


def _workspace(canvas):
    """Page 3: mail, office workflow and task reminders in one place."""
    _window(canvas, 3)
    _list_panel(canvas, [("邮件", "邮"), ("审批", "审"), ("任务", "任"), ("日程", "日"),
                         ("公告", "公")], 0)
    _panel_title(canvas, "工作台")
    top = HEADER_BOTTOM + 44
    left, right = _card(canvas, top, 76, "邮件", "3")
    for i in range(3):
        y = top + 34 + 15 * i
        canvas.paint(rect((left, y - 4, left + 11, y + 4)), rgb("#7FA9D1"))
        canvas.paint(polyline([(left, y - 4), (left + 5.5, y), (left + 11, y - 4)], 1.0), WHITE)
        _bar(canvas, left + 18, y, 60 + 17 * i, rgb("#AEB9C3"))
        _bar(canvas, right - 34, y, 34)
    top += 84
    left, right = _card(canvas, top, 74, "审批流程")
    _workflow_steps(canvas, left, right, top + 38)
    top += 82
    left, right = _card(canvas, top, 70, "任务提醒", "2")
    for i, (task, when) in enumerate([("周报提交", "今天 17:00"), ("客户回访", "明天 10:00")]):
        y = top + 34 + 20 * i
        canvas.paint(rounded((left, y - 5, left + 10, y + 5), 1.5), rgb("#8497A8"))
        canvas.paint(rect((left + 1, y - 4, left + 9, y + 4)), WHITE)
        _label(canvas, left + 17, y, task, 9.5)
        _label(canvas, right, y, when, 8.5, MUTED, anchor="rm")


SCREENSHOTS = [_directory, _group_discussion, _workspace]


def _face(canvas):
    """Light window face inside a thin dark outline whose outer ring is half transparent."""
    outer = rounded((0, 0, WIDTH, HEIGHT), 7)
    canvas.paint(outer, rgb("#27323B", 90))
    canvas.paint(rounded((1, 1, WIDTH - 1, HEIGHT - 1), 6), rgb("#525E68"))
    inner = rounded((2, 2, WIDTH - 2, HEIGHT - 2), 5)
    canvas.paint(inner, rgb("#F5F7F9"))
    canvas.paint(rect((0, BAND_TOP, WIDTH, HEIGHT)), TOUR_BAND, clip=inner)
    canvas.paint(rect((2, BAND_TOP, WIDTH - 2, BAND_TOP + 1)), rgb("#D3DAE0"))


def _dots(canvas, page):
    first = WIDTH / 2 - DOT_SPACING
    for index in range(3):
        colour = CURRENT_DOT if index == page else OTHER_DOT
        canvas.paint(circle(first + DOT_SPACING * index, DOTS_Y, 4), colour)


def page(number):
    canvas = Canvas(WIDTH, HEIGHT)
    _face(canvas)
    draw_wordmark(canvas, 22, 22, 76, 36)
    SCREENSHOTS[number](canvas)
    _dots(canvas, number)
    _label(canvas, WIDTH / 2, CAPTION_Y, CAPTIONS[number], 16, rgb("#3E4A55"), anchor="mm")
    return canvas.result()


def images():
    return {f"pop{n + 1}.png": page(n) for n in range(3)}
