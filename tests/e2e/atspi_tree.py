#!/usr/bin/python3
"""Prints, as JSON, what a screen reader finds of one running application:
every object's role, name and (for text and live regions) its text, in
tree order. Usage: atspi_tree.py <application name> [seconds to wait]"""
import json
import sys
import time

import pyatspi

NAME = sys.argv[1]
WAIT = float(sys.argv[2]) if len(sys.argv) > 2 else 20
MOST = 6000


def find_app():
    deadline = time.time() + WAIT
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == NAME:
                return app
        time.sleep(0.5)
    return None


def text_of(obj):
    try:
        t = obj.queryText()
        return t.getText(0, min(t.characterCount, 400))
    except Exception:
        return None


def walk(app):
    out = []
    stack = [(app, 0)]
    while stack and len(out) < MOST:
        obj, depth = stack.pop()
        try:
            role = obj.getRoleName()
            name = obj.name or ''
            attrs = dict(a.split(':', 1) for a in obj.getAttributes() if ':' in a)
        except Exception:
            continue
        entry = {'role': role, 'name': name, 'depth': depth}
        if role in ('entry', 'text', 'paragraph', 'section', 'status bar', 'notification', 'alert', 'label') or 'live' in attrs:
            entry['text'] = text_of(obj)
        if 'live' in attrs:
            entry['live'] = attrs['live']
        states = obj.getState()
        entry['multiLine'] = states.contains(pyatspi.STATE_MULTI_LINE)
        entry['editable'] = states.contains(pyatspi.STATE_EDITABLE)
        if role in ('check box', 'radio button', 'toggle button', 'check menu item', 'radio menu item', 'push button'):
            entry['checked'] = states.contains(pyatspi.STATE_CHECKED)
            entry['pressed'] = states.contains(pyatspi.STATE_PRESSED)
            entry['expandable'] = states.contains(pyatspi.STATE_EXPANDABLE)
            entry['expanded'] = states.contains(pyatspi.STATE_EXPANDED)
        if role == 'spin button':
            try:
                entry['value'] = obj.queryValue().currentValue
            except Exception:
                entry['value'] = None
            entry['valueText'] = attrs.get('valuetext')
            entry['focusable'] = states.contains(pyatspi.STATE_FOCUSABLE)
        out.append(entry)
        try:
            count = obj.childCount
        except Exception:
            count = 0
        for i in reversed(range(min(count, 400))):
            try:
                child = obj.getChildAtIndex(i)
            except Exception:
                child = None
            if child is not None:
                stack.append((child, depth + 1))
    return out


app = find_app()
if app is None:
    names = []
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        names.append(a.name if a is not None else None)
    print(json.dumps({'error': 'no application named ' + NAME, 'seen': names}))
    sys.exit(1)
print(json.dumps({'tree': walk(app)}))
