<html>
<head>
<script src='/diagnostics/inmainwindow.js'></script>
<title><!.ProductName></title>
<link rel='stylesheet' type='text/css' href='/diagnostics/stylesheets/main.css'>
<!.DisableRightClick>
<script language='JavaScript'>
// Posts the survey form with the view of the checked radio button.
function ReloadSurveyPage(){
  var views = [['compare', 'noCompare'], ['no', 'compare'], ['manage', 'manage']];
  for (var n = 0; n < views.length; ++n) {
    var button = document.getElementById(views[n][0]);
    if (button && button.checked) {
      document.surveyForm.vm.value = views[n][1];
      document.surveyForm.submit();
      return;
    }
  }
}
</script>
<!.SaveRemotely>
</head>
<body>
<!.SurveyContent>
</body>
</html>
