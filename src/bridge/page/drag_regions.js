// Elements marked with data-drag-region move the window: "true" or "" for presses on the element
// itself, "deep" for presses anywhere inside it, "false" to opt a subtree out.
/* exported installDragRegions */
function installDragRegions(win) {
  const clickableTags = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const clickableRoles = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);

  const isClickable = (element) => {
    if (clickableTags.has(element.tagName)) return true;
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') return true;
    const tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex !== '-1') return true;
    return clickableRoles.has(element.getAttribute('role'));
  };

  // Whether a press that landed on `target` starts a drag.
  const isDrag = (target) => {
    for (let element = target; element && element.nodeType === 1; element = element.parentElement) {
      const mark = element.getAttribute('data-drag-region');
      if (mark === null) {
        if (isClickable(element)) return false;
        continue;
      }
      if (mark === 'false') return false;
      if (mark === 'deep') return true;
      return (mark === '' || mark === 'true') && element === target;
    }
    return false;
  };

  win.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
      if (!isDrag(event.target)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const cmd = event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
      win.__starvane.invoke(cmd, {}).catch(() => {});
    },
    true,
  );
}
