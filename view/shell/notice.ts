/**
 * Raises a desktop notification through the page's notification interface (the shell's facade).
 * Asks for permission only when it is not already granted. Notices are a courtesy: every failure
 * is swallowed.
 */
export async function raiseNotice(title: string, body: string): Promise<void> {
  try {
    let permission: NotificationPermission = Notification.permission;
    if (permission !== 'granted') permission = await Notification.requestPermission();
    if (permission !== 'granted') return;
    new Notification(title, { body });
  } catch {
    // no notice this time
  }
}
