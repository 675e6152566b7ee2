// The server's own pages whose form only the administrator applies (the
// options and the passwords): the server refuses anybody else's, so
// anybody else sees the form with its controls disabled and, in place of
// its buttons, why nothing can be applied and the way to log in as the
// administrator, which leads back to the page. The form names the group of
// the browser's user in its data-group attribute.
function administratorOnly(form, buttons, refusal, page) {
  if (form.getAttribute('data-group') == 'administrator')
    return;
  var controls = form.querySelectorAll('input, select, textarea');
  for (var i = 0; i < controls.length; ++i)
    controls[i].disabled = true;
  while (buttons.firstChild)
    buttons.removeChild(buttons.firstChild);
  var why = document.createElement('b');
  why.id = 'refusal';
  why.textContent = refusal;
  buttons.appendChild(why);
  var login = document.createElement('a');
  login.href = '/tzklogin.htm?RedirectUrl=' + page;
  login.textContent = 'Log in as the administrator';
  buttons.appendChild(document.createTextNode(' '));
  buttons.appendChild(login);
}
