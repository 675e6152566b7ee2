<html>
<head>
<title><!.UserPrompt></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.PromptRefresh>
<script language='JavaScript'>
// The chosen option goes to the refresh page, which hands it to the engine.
function sendPrompt(device, test, selection){
  var form = document.promptForm;
  form.device.value = device;
  form.test.value = test;
  form.selection.value = selection;
  form.action = 'teststatus.htm';
}
</script>
</head>
<body>
<!.BuildUserPrompts>
</body>
</html>
